#pragma once

// A release: everything a player gets from the server, named in one document that the
// operator signs away from the web server with the release key (Ed25519). The launcher
// takes nothing the release it accepted does not name: the file list and the next
// version's list by the digest of their exact bytes, the launcher build by its digest.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace launcher {

inline constexpr int kReleaseFormat = 1;

// A record of the server, named by the digest and length of the exact bytes it serves.
struct NamedRecord {
    std::string sha256;  // digest text
    std::uint64_t size = 0;

    bool operator==(const NamedRecord&) const = default;
};

// The launcher build the server offers: launchers of another version hand over to it.
struct ReleaseBuild {
    std::string version;
    std::string url;     // empty: no build is offered
    std::string sha256;  // the build's digest text; with `url` only

    bool operator==(const ReleaseBuild&) const = default;
};

struct Release {
    std::uint64_t number = 0;  // rises with every release
    std::int64_t expires = 0;  // Unix seconds: not taken after this
    NamedRecord clientFiles;   // the file list (/api/launcher/client-files)
    ReleaseBuild launcher;
    // The next client version's list (/api/launcher/next-client-files), when one is
    // announced ahead of the switch.
    std::optional<NamedRecord> next;
    // Further origins of the files ("https://host[:port][/path]"), signed like the server's
    // requests; and caches (a CDN, a caching proxy), asked without a signature.
    std::vector<std::string> mirrors;
    std::vector<std::string> caches;

    bool operator==(const Release&) const = default;
};

// The document's text, and the document read from it: a value of another type, a field
// missing, a digest that is no digest text, a format this launcher does not know, or an
// origin that is no plain https origin fails the whole (BadAnswer). Unknown keys are
// ignored, so that a later tool may add some.
std::string writeRelease(const Release& release);
Result<Release> readRelease(std::string_view document);

// One step of a key rotation: `key` (raw public key, hex) signed by the key before it.
struct KeyLink {
    std::string key;
    std::string signature;  // base64 Ed25519 over keyLinkMessage(key)

    bool operator==(const KeyLink&) const = default;
};

// The release as served: the document's exact text, its signature, and the keys it was
// rotated to. The first link is signed by the key the launcher is built with, each later
// one by the key of the link before; the document by the last key, or by the built-in
// key when there is no link.
struct ReleaseEnvelope {
    std::string document;
    std::string signature;  // base64; empty while it waits for the operator's signature
    std::vector<KeyLink> keys;

    bool operator==(const ReleaseEnvelope&) const = default;
};

std::string writeEnvelope(const ReleaseEnvelope& envelope);
Result<ReleaseEnvelope> readEnvelope(std::string_view text);

// What is signed: the texts with a prefix of their own, so that no signature made for one
// purpose (a document, a key, the build record older launchers read) stands for another.
std::string releaseMessage(std::string_view document);
std::string keyLinkMessage(std::string_view keyHex);

// The key that signed the document, once the chain of keys leads from `trustedKeyHex`
// (the build's key, or the key a launcher was rotated to) to it and the document's
// signature verifies under it. SignatureInvalid when the release is not signed, a link
// does not verify, the chain does not pass through the trusted key, or the signature is
// wrong; the text says which.
Result<std::string> verifyEnvelope(const ReleaseEnvelope& envelope, std::string_view trustedKeyHex);

// The key (hex) the document must be signed with: the chain's last, or `rootKeyHex`.
std::string signingKeyOf(const ReleaseEnvelope& envelope, std::string_view rootKeyHex);

// Signs the document with `privateKeyPem`. With `previousKeyPem`, first adds the link
// from that key to this one (a rotation), unless the chain already ends at this key.
// Refused when the key is not the one the chain (or `rootKeyHex`) calls for.
Status signEnvelope(ReleaseEnvelope& envelope, std::string_view rootKeyHex,
                    std::string_view privateKeyPem, std::string_view previousKeyPem = {});

}  // namespace launcher
