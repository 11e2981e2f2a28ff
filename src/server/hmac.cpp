/*
 * Computes HMAC-SHA-256 through OpenSSL and returns it as hex text; generateHMAC does so with the
 * launcher's signingKey().
 */
#include "server/hmac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/hex.h"
#include "server/signing_key.h"

namespace launcher {

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &length);
    // HMAC sets length to 32 for SHA-256, so only the written part of the larger buffer is
    // converted.
    return toHex({mac, length});
}

std::string generateHMAC(std::string_view data) {
    return hmacSha256Hex(signingKey(), data);
}

}  // namespace launcher
