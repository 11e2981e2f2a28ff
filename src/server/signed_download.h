#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "server/http_client.h"

namespace launcher {

// Downloads `url` with a signed GET (X-Timestamp, X-Signature) into `dest`, over https
// only, counting every body byte in totalDownloaded. The body goes to a temporary file
// beside `dest` that replaces it only once complete, so a failed download leaves `dest`
// as it was. With `expectedDigest`, the body is installed only when its SHA-256 digest
// text equals it. Empty on success.
Status downloadFileWithAuth(const HttpClient& client, const std::string& url,
                            const std::string& dest,
                            const std::optional<std::string>& expectedDigest = std::nullopt);

}  // namespace launcher
