#pragma once

// Which release the launcher takes: one signed by the key it trusts, numbered no lower than
// the highest it took before, not expired. What it took is kept on disk beside the digest
// cache, so that an older signed release served again is refused at every later start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/release/release.h"
#include "platform/error.h"

namespace launcher {

// What the launcher keeps of the releases it accepted.
struct ReleaseState {
    std::uint64_t highest = 0;  // the highest release number accepted; 0: none yet
    std::string key;            // the key releases are signed with now (hex); empty: the build's
    std::string envelope;       // the last release accepted, as served

    bool operator==(const ReleaseState&) const = default;
};

// The state kept in `file`; an empty one when there is none or it cannot be read (a start
// with no release accepted yet). readReleaseState reads the file's text.
ReleaseState loadReleaseState(const std::filesystem::path& file);
ReleaseState readReleaseState(std::string_view text);
// Keeps `state` in `file`, atomically and on the disk.
Status saveReleaseState(const std::filesystem::path& file, const ReleaseState& state);

// A release that passed every check, and the state that records it.
struct AcceptedRelease {
    Release release;
    ReleaseState state;
};

// Judges the release as served (`served`, the envelope's text) against what the launcher
// trusts: the build's key (`builtInKey`, PEM or hex) or the key `state` was rotated to, the
// highest number `state` accepted, and the time `now` (Unix seconds). The error's text
// says in the player's words what was refused (error_text.h); SignatureInvalid for a
// release that is not the operator's, BadAnswer for one that cannot be read, and
// Refused for one that is the operator's but may not be taken (older, expired).
Result<AcceptedRelease> judgeRelease(std::string_view served, const ReleaseState& state,
                                     std::string_view builtInKey, std::int64_t now);

// Whether `bytes` are the record `named` names: its exact length and digest.
bool isNamedRecord(std::string_view bytes, const NamedRecord& named);

}  // namespace launcher
