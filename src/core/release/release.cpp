/*
 * Turns release documents and the signed envelopes around them into JSON and back, and signs and
 * verifies those envelopes. An envelope carries the document as a string, so the signature covers
 * its exact text and not a second serialization. readEnvelope checks shape, verifyEnvelope the key
 * chain and signature, readRelease the document's fields; none calls another, so a caller that
 * needs a verified release runs them in that order. The chain starts at a root key that the caller
 * supplies, with each later key signed by the one before.
 */
#include "core/release/release.h"

#include <nlohmann/json.hpp>

#include "core/crypto/ed25519.h"
#include "core/crypto/hex.h"
#include "core/json/bounded_json.h"
#include "core/net/records.h"

namespace launcher {

namespace {

using Json = nlohmann::json;

// Shape errors of both the envelope and the document end up here as BadAnswer; a failed signature
// check gives SignatureInvalid instead, so callers can tell the two apart.
Error notARelease(std::string_view why) {
    return Error::wrap(ErrorCode::BadAnswer, "not a release", why);
}

// The first JSON value of `text`, an object.
Result<Json> objectOf(std::string_view text) {
    Result<Json> value = parseBoundedJson<Json>(text);
    if (!value.ok()) return notARelease(value.error().text());
    if (!value.value().is_object()) return notARelease("not an object");
    return value;
}

// Points into `object`, so the result lasts only as long as that does. A member whose value is
// JSON null is still found; null comes back for an absent key alone.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An absent optional field reads as an empty string, the same as one written empty. A value of
// another type, JSON null included, is an error even when the field is optional.
Result<std::string> textField(const Json& object, const char* key, bool required = true) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        if (required) return notARelease(std::string("no \"") + key + "\"");
        return std::string();
    }
    if (!value->is_string()) return notARelease(std::string("\"") + key + "\" is no text");
    return value->get<std::string>();
}

// The parser marks whole numbers without a sign as unsigned: 12 passes, while -1, 12.0 and "12"
// are refused.
Result<std::uint64_t> countField(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_number_unsigned())
        return notARelease(std::string("\"") + key + "\" is no count");
    return value->get<std::uint64_t>();
}

Result<NamedRecord> namedRecord(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_object())
        return notARelease(std::string("\"") + key + "\" names no record");
    Result<std::string> digest = textField(*value, "sha256");
    if (!digest.ok()) return digest.error();
    if (!isDigestText(digest.value()))
        return notARelease(std::string("\"") + key + "\" has no digest text");
    Result<std::uint64_t> size = countField(*value, "size");
    if (!size.ok()) return size.error();
    return NamedRecord{digest.value(), size.value()};
}

Result<ReleaseBuild> buildField(const Json& object) {
    const Json* value = member(object, "launcher");
    if (value == nullptr || !value->is_object()) return notARelease("no \"launcher\"");
    ReleaseBuild build;
    // The tuples hold pointers into `build`, so the write through `field` lands there although the
    // list itself is copied. Only the version must be present; the other two are judged as a pair
    // below.
    for (auto [key, field, required] :
         {std::tuple{"version", &build.version, true}, std::tuple{"url", &build.url, false},
          std::tuple{"sha256", &build.sha256, false}}) {
        Result<std::string> text = textField(*value, key, required);
        if (!text.ok()) return text.error();
        *field = text.value();
    }
    // A build is named by its digest, or it is no build the release vouches for.
    if (!build.url.empty() && !isDigestText(build.sha256))
        return notARelease("the launcher build has no digest text");
    if (build.url.empty() && !build.sha256.empty())
        return notARelease("a launcher digest without a build");
    return build;
}

// An absent list is an empty one. A single bad entry refuses the whole list instead of being
// dropped.
Result<std::vector<std::string>> originsField(const Json& object, const char* key) {
    std::vector<std::string> origins;
    const Json* value = member(object, key);
    if (value == nullptr) return origins;
    if (!value->is_array() || value->size() > kMaxMirrors)
        return notARelease(std::string("\"") + key + "\" is no list of origins");
    for (const Json& origin : *value) {
        // The type test has to come first: get_ref throws on a value that is no string.
        if (!origin.is_string() || origin.get_ref<const std::string&>().size() > kMaxMirrorLength ||
            !isPlainOrigin(origin.get_ref<const std::string&>()))
            return notARelease(std::string("\"") + key + "\" holds no plain https origin");
        origins.push_back(origin.get<std::string>());
    }
    return origins;
}

// nlohmann makes an object of a braced list only when its elements are all pairs that start with a
// string; a lone pair in single braces would become an array of two.
Json recordJson(const NamedRecord& record) {
    return {{"sha256", record.sha256}, {"size", record.size}};
}

}  // namespace

// Checks nothing itself. Json keeps its keys sorted, so equal releases give equal text; dump
// throws on a string that is not UTF-8.
std::string writeRelease(const Release& release) {
    Json launcher = {{"version", release.launcher.version}};
    // Address and digest go out together or not at all, since buildField refuses one without the
    // other.
    if (!release.launcher.url.empty()) {
        launcher["url"] = release.launcher.url;
        launcher["sha256"] = release.launcher.sha256;
    }
    Json document = {
        {"format", kReleaseFormat},   {"release", release.number},
        {"expires", release.expires}, {"client_files", recordJson(release.clientFiles)},
        {"launcher", launcher},       {"mirrors", release.mirrors},
        {"caches", release.caches}};
    if (release.next) document["next"] = {{"client_files", recordJson(*release.next)}};
    return document.dump();
}

Result<Release> readRelease(std::string_view text) {
    Result<Json> document = objectOf(text);
    if (!document.ok()) return document.error();
    const Json& d = document.value();
    Result<std::uint64_t> format = countField(d, "format");
    if (!format.ok()) return format.error();
    // Tested before the other fields, so a document of another format is reported as such and not
    // as one with a missing field.
    if (format.value() != kReleaseFormat)
        return notARelease("format " + std::to_string(format.value()) +
                           ", which this launcher does not read");
    Release release;
    Result<std::uint64_t> number = countField(d, "release");
    if (!number.ok()) return number.error();
    release.number = number.value();
    const Json* expires = member(d, "expires");
    // Unlike the counts this may be negative. It is only read here, not compared with a clock.
    if (expires == nullptr || !expires->is_number_integer()) return notARelease("no \"expires\"");
    release.expires = expires->get<std::int64_t>();
    Result<NamedRecord> list = namedRecord(d, "client_files");
    if (!list.ok()) return list.error();
    release.clientFiles = list.value();
    Result<ReleaseBuild> build = buildField(d);
    if (!build.ok()) return build.error();
    release.launcher = build.value();
    // Absent and null both mean no next release, but an empty object is an error, as its
    // client_files is then missing.
    if (const Json* next = member(d, "next"); next != nullptr && !next->is_null()) {
        if (!next->is_object()) return notARelease("\"next\" names no release");
        Result<NamedRecord> nextList = namedRecord(*next, "client_files");
        if (!nextList.ok()) return nextList.error();
        release.next = nextList.value();
    }
    Result<std::vector<std::string>> mirrors = originsField(d, "mirrors");
    if (!mirrors.ok()) return mirrors.error();
    release.mirrors = mirrors.value();
    Result<std::vector<std::string>> caches = originsField(d, "caches");
    if (!caches.ok()) return caches.error();
    release.caches = caches.value();
    return release;
}

// An empty signature is left out, which readEnvelope turns back into an empty one. Escaping in
// dump is undone by parsing, so the signed text survives the round trip.
std::string writeEnvelope(const ReleaseEnvelope& envelope) {
    Json keys = Json::array();
    for (const KeyLink& link : envelope.keys)
        keys.push_back({{"key", link.key}, {"signature", link.signature}});
    Json out = {{"document", envelope.document}, {"keys", keys}};
    if (!envelope.signature.empty()) out["signature"] = envelope.signature;
    return out.dump() + "\n";
}

Result<ReleaseEnvelope> readEnvelope(std::string_view text) {
    Result<Json> value = objectOf(text);
    if (!value.ok()) return value.error();
    const Json& e = value.value();
    ReleaseEnvelope envelope;
    Result<std::string> document = textField(e, "document");
    if (!document.ok()) return document.error();
    envelope.document = document.value();
    // An unsigned envelope reads without error; verifyEnvelope is what refuses it.
    Result<std::string> signature = textField(e, "signature", false);
    if (!signature.ok()) return signature.error();
    envelope.signature = signature.value();
    if (const Json* keys = member(e, "keys"); keys != nullptr) {
        // Up to 64 links pass; the limit also bounds the signature checks in verifyEnvelope.
        if (!keys->is_array() || keys->size() > 64) return notARelease("\"keys\" is no key chain");
        for (const Json& link : *keys) {
            if (!link.is_object()) return notARelease("\"keys\" is no key chain");
            Result<std::string> key = textField(link, "key");
            Result<std::string> sig = textField(link, "signature");
            if (!key.ok()) return key.error();
            if (!sig.ok()) return sig.error();
            envelope.keys.push_back({key.value(), sig.value()});
        }
    }
    return envelope;
}

// The first lines of the two messages differ right after "release" (a line break here, a space for
// a key link), so no document can yield the message of a key link. Changing either prefix
// invalidates existing signatures.
std::string releaseMessage(std::string_view document) {
    return "morvek-launcher release\n" + std::string(document);
}

std::string keyLinkMessage(std::string_view keyHex) {
    return "morvek-launcher release key\n" + std::string(keyHex);
}

// The last key of the chain, or the root when there is none. The links' signatures are not checked
// here.
std::string signingKeyOf(const ReleaseEnvelope& envelope, std::string_view rootKeyHex) {
    return envelope.keys.empty() ? std::string(rootKeyHex) : envelope.keys.back().key;
}

// Returns the key that signed the document. With keys A, B, C and B trusted, `from` is 2: B must
// have signed C, C the document, and C is returned. A trusted key not found in the chain must have
// signed A.
Result<std::string> verifyEnvelope(const ReleaseEnvelope& envelope,
                                   std::string_view trustedKeyHex) {
    if (envelope.signature.empty())
        return Error(ErrorCode::SignatureInvalid, "the release is not signed");
    // Where the trusted key stands in the chain: a key it was rotated to, or before the
    // first link (the build's own key).
    std::size_t from = 0;
    // `i` is one past the index looked at, so the unsigned counter stops at 0 without wrapping,
    // and a match gives the first link still to check.
    for (std::size_t i = envelope.keys.size(); i > 0; --i) {
        if (envelope.keys[i - 1].key == trustedKeyHex) {
            from = i;
            break;
        }
    }
    std::string key(trustedKeyHex);
    for (std::size_t i = from; i < envelope.keys.size(); ++i) {
        const KeyLink& link = envelope.keys[i];
        if (!verifyEd25519(key, keyLinkMessage(link.key), link.signature).ok())
            return Error(ErrorCode::SignatureInvalid, "the release's key " + std::to_string(i + 1) +
                                                          " is not signed by the key before it");
        // Moves on only once the link has verified, so each key is vouched for before it is used
        // to check the next.
        key = link.key;
    }
    if (!verifyEd25519(key, releaseMessage(envelope.document), envelope.signature).ok())
        return Error(ErrorCode::SignatureInvalid, "the release's signature does not verify");
    return key;
}

// Works on a copy, so `envelope` stays as it was on any error.
Status signEnvelope(ReleaseEnvelope& envelope, std::string_view rootKeyHex,
                    std::string_view privateKeyPem, std::string_view previousKeyPem) {
    Result<std::string> own = ed25519PublicKeyHexOfPrivate(privateKeyPem);
    if (!own.ok()) return Error::wrap("the release key", own.error());
    ReleaseEnvelope signedOne = envelope;
    // A rotation adds a link only while the chain does not yet end in the new key; signing again
    // with the same two keys adds no second one.
    if (!previousKeyPem.empty() && signingKeyOf(signedOne, rootKeyHex) != own.value()) {
        Result<std::string> previous = ed25519PublicKeyHexOfPrivate(previousKeyPem);
        if (!previous.ok()) return Error::wrap("the previous release key", previous.error());
        // A link signed by any key but the chain's current last would fail in verifyEnvelope.
        if (previous.value() != signingKeyOf(signedOne, rootKeyHex))
            return Error(ErrorCode::SignatureInvalid,
                         "the previous release key is not the one the releases are signed with");
        Result<std::string> link = signEd25519(previousKeyPem, keyLinkMessage(own.value()));
        if (!link.ok()) return link.error();
        signedOne.keys.push_back({own.value(), link.value()});
    }
    // Stops a key that was given without a rotation and is not the chain's last: verifyEnvelope
    // would check the document against that last key and fail.
    if (signingKeyOf(signedOne, rootKeyHex) != own.value())
        return Error(ErrorCode::SignatureInvalid, "this key (" + own.value() +
                                                      ") is not the release key launchers trust (" +
                                                      signingKeyOf(signedOne, rootKeyHex) + ")");
    Result<std::string> signature = signEd25519(privateKeyPem, releaseMessage(signedOne.document));
    if (!signature.ok()) return signature.error();
    signedOne.signature = signature.value();
    envelope = std::move(signedOne);
    return Status::Ok();
}

}  // namespace launcher
