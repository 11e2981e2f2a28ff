#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::server {

// True when "X-Timestamp" is decimal Unix time within kSignatureWindowSeconds of `now` and
// "X-Signature" is its HMAC-SHA256 with `key` (compared in constant time).
bool signatureValid(const std::string& key, const std::string& timestamp,
                    const std::string& signature, std::int64_t now);

// The "file" argument of a request target ("/api/launcher/download?file=KEY"),
// percent-decoded once; a "+" stays a "+", as the launcher sends keys unchanged. None
// when there is no such argument or an escape is malformed.
std::optional<std::string> fileKey(std::string_view target);

}  // namespace launcher::server
