/*
 * Builds HMAC-SHA256 from two hash passes: the inner one covers the padded key and the data, the
 * outer one the padded key and the inner digest.
 */
#include "core/crypto/hmac.h"

#include <array>

#include "core/crypto/hex.h"
#include "core/crypto/sha256.h"

namespace launcher {

namespace {

std::string_view bytesOf(const std::array<unsigned char, 32>& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

}  // namespace

// HMAC (RFC 2104) over the shared SHA-256 state, which avoids OpenSSL's per-call lookups.
std::string hmacSha256Hex(std::string_view key, std::string_view data) {
    constexpr std::size_t kBlock = 64;
    // Starts as zeros, which are the padding for a key shorter than the 64-byte block.
    std::array<unsigned char, kBlock> block{};
    // A key of exactly 64 bytes is used as it is; from 65 bytes on, its 32-byte digest takes its
    // place.
    if (key.size() > kBlock) {
        Sha256 hashedKey;
        hashedKey.update(key);
        std::array<unsigned char, 32> digest = hashedKey.finish();
        std::copy(digest.begin(), digest.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<char, kBlock> innerPad{}, outerPad{};
    for (std::size_t i = 0; i < kBlock; ++i) {
        innerPad[i] = static_cast<char>(block[i] ^ 0x36);
        outerPad[i] = static_cast<char>(block[i] ^ 0x5c);
    }
    Sha256 inner;
    inner.update({innerPad.data(), kBlock});
    inner.update(data);
    std::array<unsigned char, 32> innerDigest = inner.finish();
    Sha256 outer;
    outer.update({outerPad.data(), kBlock});
    // The outer pass takes the raw 32 bytes, not their hexadecimal text.
    outer.update(bytesOf(innerDigest));
    return toHex(outer.finish());
}

}  // namespace launcher
