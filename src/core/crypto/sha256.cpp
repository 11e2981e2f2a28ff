#include "core/crypto/sha256.h"

#include <openssl/evp.h>

#include "core/crypto/hex.h"

namespace launcher {

namespace {

// Fetched once: OpenSSL 3 looks an implicit EVP_sha256() up under a lock at every init,
// which several hashing threads then queue on.
const EVP_MD* sha256Method() {
    // Initialized once even when threads race here, and kept until the program ends.
    static const EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method;
}

}  // namespace

struct Sha256::Ctx {
    Ctx() : md(EVP_MD_CTX_new()) { EVP_DigestInit_ex(md, sha256Method(), nullptr); }
    ~Ctx() { EVP_MD_CTX_free(md); }
    EVP_MD_CTX* md;
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

void Sha256::reset() {
    // Reuses the allocated context, which saves a new allocation per hash.
    EVP_DigestInit_ex(ctx_->md, sha256Method(), nullptr);
}

std::array<unsigned char, 32> Sha256::finish() {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_->md, digest.data(), &length);
    return digest;
}

std::string Sha256::finishHex() {
    // Finalizes through finish(), so call one or the other, not both.
    std::array<unsigned char, 32> digest = finish();
    return toHex(digest);
}

std::string digestOfBytes(std::span<const unsigned char> data) {
    Sha256 hash;
    hash.update({reinterpret_cast<const char*>(data.data()), data.size()});
    return hash.finishHex();
}

std::string digestOfBytes(std::string_view data) {
    Sha256 hash;
    hash.update(data);
    return hash.finishHex();
}

}  // namespace launcher
