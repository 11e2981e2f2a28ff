/*
 * Makes a certificate authority and a localhost server certificate with OpenSSL, in memory or kept
 * as PEM files in a folder. makeDevCertificates signs the server certificate with the CA's key and
 * then frees that key without giving it out, so no further certificate can be signed by the same
 * CA. devCertificatesIn makes a set only when one of its files is missing, and in either case
 * loads what it returns from the files.
 */
#include "dev_certs.h"

#include "platform/file.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace launcher {

namespace {

EVP_PKEY* newKey() {
    return EVP_EC_gen("P-256");
}

// `value` is in OpenSSL's configuration syntax. "hash" is computed from the public key of `cert`
// and "keyid" is taken from the issuer's key identifier, so the key must be set on `cert` first
// and the issuer must already have its extensions.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("bad certificate extension");
    // -1 appends. The certificate stores its own copy, so `ext` is freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null `issuer` gives a self-signed CA; otherwise the result is a server certificate signed with
// `issuerKey`. The caller owns the result.
X509* newCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
              int days) {
    X509* cert = X509_new();
    // The version field counts from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Starts an hour ago, so a client whose clock runs slightly behind already accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    // Counted in seconds from now: 7 days are 604800. Where long has 32 bits, up to 24855 days
    // fit.
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(days) * 24 * 3600);
    X509_set_pubkey(cert, key);
    // Points into `cert`, so the entry added below changes the certificate directly and the name
    // is not freed.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Copies the name, so the CN must already be in it when the certificate is its own issuer.
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : cert;
    if (issuer == nullptr) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        // Clients match the host they connect to against this list, so another name or address,
        // even ::1, needs an entry here.
        addExtension(cert, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        addExtension(cert, signer, NID_authority_key_identifier, "keyid");
    }
    // Comes last because the signature covers all the fields and extensions set above.
    X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
    return cert;
}

std::string pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's buffer, so the text is copied before the BIO is freed.
    std::string text(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return text;
}

std::string pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key can be loaded without a passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return text;
}

}  // namespace

DevCertificates makeDevCertificates(int days) {
    EVP_PKEY* caKey = newKey();
    X509* ca = newCert(caKey, "Launcher Development CA", nullptr, nullptr, 1, days);
    DevCertificates c;
    c.key = newKey();
    // The serial differs from the CA's 1, since one issuer must not use a serial twice.
    c.cert = newCert(c.key, "localhost", ca, caKey, 2, days);
    c.caPem = pem(ca);
    c.certPem = pem(c.cert);
    c.keyPem = pem(c.key);
    X509_free(ca);
    EVP_PKEY_free(caKey);
    return c;
}

namespace {

bool writeAll(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

std::optional<DevCertificates> devCertificatesIn(const std::filesystem::path& dir,
                                                 std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return std::nullopt;
    }
    // One missing file replaces all three: a new ca.pem would not verify an old cert.pem, nor
    // would a new key fit it.
    if (!fs::exists(dir / "ca.pem") || !fs::exists(dir / "cert.pem") ||
        !fs::exists(dir / "key.pem")) {
        DevCertificates made = makeDevCertificates(3650);
        if (!writeAll(dir / "ca.pem", made.caPem) || !writeAll(dir / "cert.pem", made.certPem) ||
            !writeAll(dir / "key.pem", made.keyPem)) {
            error = "cannot write certificates to " + dir.string();
            return std::nullopt;
        }
    }
    DevCertificates c;
    // A certificate or key file that cannot be read becomes empty text, which parses to null and
    // ends in the error below.
    c.caPem = readSmallFile(dir / "ca.pem").valueOr("");
    c.certPem = readSmallFile(dir / "cert.pem").valueOr("");
    c.keyPem = readSmallFile(dir / "key.pem").valueOr("");
    // The BIO reads the string in place without copying, so the string must stay unchanged until
    // BIO_free.
    BIO* certBio = BIO_new_mem_buf(c.certPem.data(), static_cast<int>(c.certPem.size()));
    c.cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(c.keyPem.data(), static_cast<int>(c.keyPem.size()));
    c.key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    if (c.cert == nullptr || c.key == nullptr) {
        error = "bad certificate or key in " + dir.string();
        return std::nullopt;
    }
    return c;
}

// The first call makes the set and later calls return the same one; threads that arrive during the
// first call wait for it.
const DevCertificates& testCertificates() {
    static const DevCertificates certs = makeDevCertificates(7);  // kept for the whole test process
    return certs;
}

}  // namespace launcher
