#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace launcher {

// Checks an Ed25519 signature (base64 text) of `message` under `publicKey`, which is
// either PEM ("-----BEGIN PUBLIC KEY-----") or the 32-byte raw key as 64 hexadecimal
// characters. SignatureInvalid when it does not verify or cannot be read.
Status verifyEd25519(std::string_view publicKey, std::string_view message,
                     std::string_view signatureBase64);

// Base64 of the Ed25519 signature of `message` under a PEM private key (the reference
// server signs its update records with it).
Result<std::string> signEd25519(std::string_view privateKeyPem, std::string_view message);

}  // namespace launcher
