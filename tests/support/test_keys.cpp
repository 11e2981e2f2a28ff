/*
 * Makes a throwaway Ed25519 key pair in memory. OpenSSL generates the key, two memory BIOs take
 * its private and public PEM forms, and the hex form is derived from the public PEM.
 */
#include "support/test_keys.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

#include "core/crypto/ed25519.h"

namespace launcher::test {

namespace {

std::string bioText(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The buffer belongs to the BIO and has no terminating zero, so it is copied by length.
    return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

KeyPair newKeyPair() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    if (!key) throw std::runtime_error("no Ed25519 key made");
    std::unique_ptr<BIO, decltype(&BIO_free)> priv(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> pub(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(pub.get(), key.get());
    KeyPair pair{bioText(priv.get()), bioText(pub.get()), ""};
    pair.publicHex = ed25519PublicKeyHex(pair.publicPem).valueOr("");
    return pair;
}

}  // namespace launcher::test
