#pragma once

#include <cstdint>
#include <string>

#include "core/net/http_client.h"

namespace launcher {

// A GET of `url` signed with `key` at `timestamp` (Unix seconds): the timestamp header and
// the HMAC-SHA256 of its text under the key, sent to the url's own origin only.
StreamRequest signedRequest(const std::string& key, const std::string& url, std::int64_t timestamp);

// The GET of a file at `url`: signed with the client's key at `signedAt` when `sign`, else
// as it is (a cache serves by address and is never given the signature).
StreamRequest fileRequest(const HttpClient& client, const std::string& url, bool sign,
                          std::int64_t signedAt);

}  // namespace launcher
