#pragma once

#include <string>

namespace launcher::test {

// A fresh Ed25519 key pair: the private half as PEM, the public half as PEM and as the
// raw key in hex.
struct KeyPair {
    std::string privatePem;
    std::string publicPem;
    std::string publicHex;
};
KeyPair newKeyPair();

}  // namespace launcher::test
