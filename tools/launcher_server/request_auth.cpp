/*
 * Checks the signature headers of a download request and extracts the file key from its target.
 * The two functions share no state; the server calls signatureValid first and reads the key only
 * when it passes.
 */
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
    // The whole text must be the number: "123abc" stops early at "a" and is refused.
    if (timestamp.empty() || ec != std::errc() || end != timestamp.data() + timestamp.size())
        return false;
    // Both ends of the window count as inside, and a clock running ahead is tolerated as much as
    // one behind.
    if (sent < now - kSignatureWindowSeconds || sent > now + kSignatureWindowSeconds) return false;
    std::string expected = hmacSha256Hex(key, timestamp);
    // The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from
    // both sides.
    return signature.size() == expected.size() &&
           CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) == 0;
}

std::optional<std::string> fileKey(std::string_view target) {
    std::size_t query = target.find('?');
    if (query == std::string_view::npos) return std::nullopt;
    std::string_view rest = target.substr(query + 1);
    // The first "file=" argument wins.
    for (;;) {
        std::string_view pair = rest.substr(0, rest.find('&'));
        if (pair.starts_with("file=")) {
            std::string_view raw = pair.substr(5);
            std::string key;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] != '%') {
                    key += raw[i];
                    continue;
                }
                unsigned value = 0;
                // In "%2F" both digits must be used up, giving 0x2F, "/". A cut-off "%2" ends
                // short of i + 3 and is refused.
                auto [end, ec] = std::from_chars(
                    raw.data() + i + 1, raw.data() + std::min(raw.size(), i + 3), value, 16);
                if (ec != std::errc() || end != raw.data() + i + 3) return std::nullopt;
                key += static_cast<char>(value);
                i += 2;
            }
            return key;
        }
        if (rest.find('&') == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(rest.find('&') + 1);
    }
}

}  // namespace launcher::server
