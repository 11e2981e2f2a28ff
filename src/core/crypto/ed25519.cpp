#include "core/crypto/ed25519.h"

#include "core/crypto/hex.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <memory>
#include <optional>
#include <vector>

namespace launcher {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;

Error invalid(std::string_view why) {
    // A failed OpenSSL call leaves entries in the thread's error queue; clearing them keeps a
    // later OpenSSL call from seeming to have failed for this reason.
    ERR_clear_error();
    return Error::wrap(ErrorCode::SignatureInvalid, "signature", why);
}

// Takes either letter case and refuses an odd length or any other character. "a7" gives 10 * 16 +
// 7 = 167; empty text gives an empty vector, which the caller's size check turns away.
std::optional<std::vector<unsigned char>> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return bytes;
}

std::string_view trimmed(std::string_view text) {
    // The cast matters: isspace is undefined for negative values, which a plain char can hold.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Chooses the format by the text's start and returns null when neither form can be read. A PEM key
// may be of another type, so the caller still checks the type.
Key publicKeyFrom(std::string_view text) {
    text = trimmed(text);
    if (text.starts_with("-----BEGIN")) {
        Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
        return Key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    }
    std::optional<std::vector<unsigned char>> raw = fromHex(text);
    // 64 hexadecimal characters make the 32 bytes of a raw key.
    if (!raw || raw->size() != 32) return nullptr;
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()));
}

// Decodes padded base64 on a single line, ignoring white space around it. Each 4 characters stand
// for 3 bytes, so the buffer is sized for the full count and cut afterwards.
std::optional<std::vector<unsigned char>> fromBase64(std::string_view text) {
    text = trimmed(text);
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // A 64-byte signature is 88 characters ending in "==": 66 bytes are decoded, and taking off 2
    // leaves 64.
    bytes.resize(static_cast<std::size_t>(n) - padding);
    return bytes;
}

Result<std::string> rawPublicHex(const Key& key) {
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return invalid("no Ed25519 public key");
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1 || length != sizeof raw)
        return invalid("no Ed25519 public key");
    return toHex(raw);
}

}  // namespace

Result<std::string> ed25519PublicKeyHex(std::string_view publicKey) {
    return rawPublicHex(publicKeyFrom(publicKey));
}

Result<std::string> ed25519PublicKeyHexOfPrivate(std::string_view privateKeyPem) {
    Bio bio(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
    return rawPublicHex(Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)));
}

Status verifyEd25519(std::string_view publicKey, std::string_view message,
                     std::string_view signatureBase64) {
    Key key = publicKeyFrom(publicKey);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return invalid("no Ed25519 public key");
    std::optional<std::vector<unsigned char>> signature = fromBase64(signatureBase64);
    if (!signature || signature->size() != 64) return invalid("not a base64 Ed25519 signature");
    MdCtx ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; it also takes the message in one
    // call rather than in pieces.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return invalid("cannot verify");
    int rc =
        EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size());
    // Only 1 means a valid signature; 0 is a mismatch and negative values are other errors, so
    // testing for nonzero would accept some failures.
    if (rc != 1) return invalid("does not verify");
    return Status::Ok();
}

Result<std::string> signEd25519(std::string_view privateKeyPem, std::string_view message) {
    Bio bio(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return invalid("no Ed25519 private key");
    MdCtx ctx(EVP_MD_CTX_new());
    // Goes in as the room in the buffer and comes back as the signature's length.
    std::size_t length = 64;
    std::vector<unsigned char> signature(length);
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        return invalid("cannot sign");
    }
    // Rounds up to whole groups of 3 bytes: 64 bytes give 4 * 22 = 88 characters. EVP_EncodeBlock
    // also writes a closing zero byte, which falls on the string's own terminator.
    std::string text(4 * ((length + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), signature.data(),
                    static_cast<int>(length));
    return text;
}

}  // namespace launcher
