#pragma once

#include <cstdint>
#include <string>

namespace launcher::server {

// True when "X-Timestamp" is decimal Unix time within kSignatureWindowSeconds of `now` and
// "X-Signature" is its HMAC-SHA256 with `key` (compared in constant time).
bool signatureValid(const std::string& key, const std::string& timestamp,
                    const std::string& signature, std::int64_t now);

}  // namespace launcher::server
