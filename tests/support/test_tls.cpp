/*
 * Makes a certificate chain in memory with OpenSSL: a self-signed P-256 CA and a server
 * certificate for localhost signed by it. make() finishes the CA first, because the server
 * certificate takes its issuer name and key identifier from it, then writes the results out as PEM
 * text. The CA's private key is freed there, so nothing more can be signed by this CA.
 * testCertificates() runs make() on its first call and hands out the same object afterwards.
 */
#include "support/test_tls.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace launcher::test {

namespace {

EVP_PKEY* newKey() {
    return EVP_EC_gen("P-256");
}

// The context lets the value text refer to the certificates: "hash" is computed from the subject's
// public key, and "keyid" copies the issuer's key identifier, which must therefore be in the
// issuer already. X509_add_ext stores a copy, so the extension made here is freed.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("bad certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* newCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
              long serial) {
    X509* cert = X509_new();
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago, so that a clock slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With no issuer the certificate names itself as issuer and is signed with its own key.
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : cert;
    if (issuer == nullptr) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        addExtension(cert, signer, NID_authority_key_identifier, "keyid");
    }
    X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
    return cert;
}

std::string pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The data pointer leads into the BIO's own buffer, so the text is copied before the BIO is
    // freed.
    std::string text(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return text;
}

std::string pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return text;
}

TestCertificates make() {
    EVP_PKEY* caKey = newKey();
    X509* ca = newCert(caKey, "Launcher Test CA", nullptr, nullptr, 1);
    TestCertificates c;
    c.key = newKey();
    c.cert = newCert(c.key, "localhost", ca, caKey, 2);
    c.caPem = pem(ca);
    c.certPem = pem(c.cert);
    c.keyPem = pem(c.key);
    X509_free(ca);
    EVP_PKEY_free(caKey);
    return c;
}

}  // namespace

const TestCertificates& testCertificates() {
    static const TestCertificates certs = make();  // kept for the whole test process
    return certs;
}

}  // namespace launcher::test
