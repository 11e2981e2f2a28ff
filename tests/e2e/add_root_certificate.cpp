// Puts the certificates of a PEM file into the current user's trusted root store, as a
// player's administrator would for a company CA: the end-to-end test under Wine uses it
// to show that the launcher trusts the Windows store.
//   add_root_certificate CA.pem
#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: add_root_certificate CA.pem\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    const std::string end = "-----END CERTIFICATE-----";
    int added = 0;
    for (std::size_t at = 0;
         (at = pem.find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos;) {
        std::size_t stop = pem.find(end, at);
        if (stop == std::string::npos) break;
        std::string block = pem.substr(at, stop + end.size() - at);
        DWORD size = 0;
        CryptStringToBinaryA(block.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                             nullptr);
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                  nullptr, nullptr) ||
            !CertAddEncodedCertificateToSystemStoreW(L"ROOT", der.data(), size)) {
            std::fprintf(stderr, "add_root_certificate: error %lu\n", GetLastError());
            return 1;
        }
        ++added;
        at = stop;
    }
    std::printf("added %d\n", added);
    return added > 0 ? 0 : 1;
}
