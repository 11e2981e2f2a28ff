#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <optional>
#include <string>

namespace launcher {

// A CA and a server certificate for localhost and 127.0.0.1 signed by it, for development
// servers and tests. Clients trust the CA (the launcher through LAUNCHER_CA_BUNDLE).
struct DevCertificates {
    std::string caPem;
    std::string certPem;
    std::string keyPem;
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
};

// Makes a new CA and certificate, valid for `days`.
DevCertificates makeDevCertificates(int days);

// The certificates in `dir` (ca.pem, cert.pem, key.pem), made and written there first when
// they are missing. Empty on failure, with the reason in `error`.
std::optional<DevCertificates> devCertificatesIn(const std::filesystem::path& dir,
                                                 std::string& error);

// One set for the whole test process.
const DevCertificates& testCertificates();

}  // namespace launcher
