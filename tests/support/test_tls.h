#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace launcher::test {

// A CA and a server certificate for localhost and 127.0.0.1 signed by it, made once per
// test process. Clients trust the CA through ServerSettings::extraCaPem.
struct TestCertificates {
    std::string caPem;
    std::string certPem;
    std::string keyPem;
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
};

const TestCertificates& testCertificates();

}  // namespace launcher::test
