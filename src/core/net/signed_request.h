#pragma once

#include <cstdint>
#include <string>

#include "core/net/http_client.h"

namespace launcher {

// A GET of `url` signed with `key` at `timestamp` (Unix seconds): the timestamp header and
// the HMAC-SHA256 of its text under the key, sent to the url's own origin only.
StreamRequest signedRequest(const std::string& key, const std::string& url, std::int64_t timestamp);

}  // namespace launcher
