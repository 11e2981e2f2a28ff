/*
 * Feeds bytes into an OpenSSL digest context that lives as long as the object, then turns the
 * final digest into hexadecimal text. Finalizing ends the context's use, so updates must come
 * before finishHex().
 */
#include "base/sha256.h"

#include <openssl/evp.h>

#include "base/hex.h"

namespace launcher {

struct Sha256::Ctx {
    Ctx() : md(EVP_MD_CTX_new()) { EVP_DigestInit_ex(md, EVP_sha256(), nullptr); }
    ~Ctx() { EVP_MD_CTX_free(md); }
    EVP_MD_CTX* md;
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_->md, digest, &length);
    return toHex({digest, length});
}

}  // namespace launcher
