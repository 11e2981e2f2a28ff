#include "request_auth.h"

#include <openssl/crypto.h>

#include <charconv>

#include "core/crypto/hmac.h"
#include "core/net/protocol.h"

namespace launcher::server {

bool signatureValid(const std::string& key, const std::string& timestamp,
                    const std::string& signature, std::int64_t now) {
    std::int64_t sent = 0;
    auto [end, ec] = std::from_chars(timestamp.data(), timestamp.data() + timestamp.size(), sent);
    if (timestamp.empty() || ec != std::errc() || end != timestamp.data() + timestamp.size())
        return false;
    if (sent < now - kSignatureWindowSeconds || sent > now + kSignatureWindowSeconds) return false;
    std::string expected = hmacSha256Hex(key, timestamp);
    return signature.size() == expected.size() &&
           CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) == 0;
}

}  // namespace launcher::server
