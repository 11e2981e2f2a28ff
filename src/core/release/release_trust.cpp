/*
 * Decides whether a served release may replace the last one accepted, and keeps the record that
 * decision rests on. A caller loads the state, passes it to judgeRelease with the served text, and
 * saves the state that comes back, since judging itself writes nothing. The checks run from
 * signature to content to number to expiry, so no field of the document is read before its signer
 * is known.
 */
#include "core/release/release_trust.h"

#include <nlohmann/json.hpp>

#include "core/crypto/ed25519.h"
#include "core/crypto/sha256.h"
#include "core/json/bounded_json.h"
#include "core/texts/error_text.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace launcher {

namespace {

using Json = nlohmann::json;

// A state file is a few kilobytes: a larger one is not ours.
constexpr std::size_t kStateLimit = std::size_t{4} << 20;

Error refused(ErrorCode code, std::string text) {
    return Error(code, std::move(text));
}

}  // namespace

ReleaseState loadReleaseState(const std::filesystem::path& file) {
    Result<std::string> text = readSmallFile(file, kStateLimit);
    return text.ok() ? readReleaseState(text.value()) : ReleaseState{};
}

ReleaseState readReleaseState(std::string_view text) {
    Result<Json> value = parseBoundedJson<Json>(text);
    if (!value.ok() || !value.value().is_object()) return {};
    const Json& v = value.value();
    ReleaseState state;
    auto highest = v.find("highest");
    auto key = v.find("key");
    auto envelope = v.find("envelope");
    // All three fields or none: a number without its key or envelope would leave judgeRelease with
    // a state that does not fit together. A negative or fractional `highest` is not unsigned and
    // also gives the empty state.
    if (highest == v.end() || !highest->is_number_unsigned() || key == v.end() ||
        !key->is_string() || envelope == v.end() || !envelope->is_string())
        return {};
    state.highest = highest->get<std::uint64_t>();
    state.key = key->get<std::string>();
    state.envelope = envelope->get<std::string>();
    return state;
}

Status saveReleaseState(const std::filesystem::path& file, const ReleaseState& state) {
    std::string text =
        Json{{"highest", state.highest}, {"key", state.key}, {"envelope", state.envelope}}.dump() +
        "\n";
    // On the disk before anything it allowed is acted on: a power cut must not bring an
    // older release back.
    Result<AtomicFile> out = AtomicFile::create(file, {.syncToDisk = true});
    if (!out.ok()) return out.error();
    if (Status err = out.value().write(text); !err.ok()) return err;
    return out.value().commit();
}

Result<AcceptedRelease> judgeRelease(std::string_view served, const ReleaseState& state,
                                     std::string_view builtInKey, std::int64_t now) {
    Result<ReleaseEnvelope> envelope = readEnvelope(served);
    if (!envelope.ok())
        return refused(ErrorCode::BadAnswer,
                       error_text::releaseUnreadable(envelope.error().text()));
    if (envelope.value().signature.empty())
        return refused(ErrorCode::SignatureInvalid, error_text::releaseUnsigned());
    // Once a release was accepted, its signer takes the place of the built-in key, which is then
    // not consulted.
    std::string trusted = state.key;
    if (trusted.empty()) {
        Result<std::string> built = ed25519PublicKeyHex(builtInKey);
        if (!built.ok())
            return refused(ErrorCode::SignatureInvalid, error_text::releaseBadSignature());
        trusted = built.value();
    }
    Result<std::string> signer = verifyEnvelope(envelope.value(), trusted);
    if (!signer.ok())
        return refused(ErrorCode::SignatureInvalid, error_text::releaseBadSignature());
    // Signed by the operator: from here on what it says is the operator's word.
    Result<Release> release = readRelease(envelope.value().document);
    if (!release.ok())
        return refused(ErrorCode::BadAnswer, error_text::releaseUnreadable(release.error().text()));
    const Release& r = release.value();
    if (r.number < state.highest)
        return refused(ErrorCode::Refused, error_text::releaseOlder(r.number, state.highest));
    // With `highest` at 7, release 6 is refused above, 8 goes on, and 7 passes only with the same
    // document text. Signature and key links are not compared, so the same document may come back
    // signed anew. At 0 nothing was accepted yet and there is no envelope to compare.
    if (r.number == state.highest && state.highest > 0) {
        Result<ReleaseEnvelope> before = readEnvelope(state.envelope);
        if (!before.ok() || before.value().document != envelope.value().document)
            return refused(ErrorCode::Refused, error_text::releaseNumberTaken(r.number));
    }
    // With `expires` at 1000, a release is taken at 999 and refused at 1000, even one accepted
    // before.
    if (r.expires <= now) return refused(ErrorCode::Refused, error_text::releaseExpired(r.expires));
    return AcceptedRelease{
        r,
        ReleaseState{.highest = r.number, .key = signer.value(), .envelope = std::string(served)}};
}

bool isNamedRecord(std::string_view bytes, const NamedRecord& named) {
    // The length is compared first, so bytes of the wrong size are never hashed.
    return bytes.size() == named.size && digestOfBytes(bytes) == named.sha256;
}

}  // namespace launcher
