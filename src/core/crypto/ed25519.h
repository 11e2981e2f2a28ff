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

// The raw 32-byte public key as 64 lowercase hexadecimal characters, from PEM or hex.
// SignatureInvalid when it is no Ed25519 public key.
Result<std::string> ed25519PublicKeyHex(std::string_view publicKey);

// The public half of a PEM private key, as ed25519PublicKeyHex gives it.
Result<std::string> ed25519PublicKeyHexOfPrivate(std::string_view privateKeyPem);

// Base64 of the Ed25519 signature of `message` under a PEM private key (the reference
// server signs its update records with it).
Result<std::string> signEd25519(std::string_view privateKeyPem, std::string_view message);

}  // namespace launcher
