#pragma once

// A start of a build with a release key: the server's release and the file list, taken
// only as the release the operator signed names them.

#include <optional>
#include <stop_token>

#include "core/net/http_client.h"
#include "core/net/records.h"
#include "core/release/release_trust.h"
#include "core/startup/launcher_build.h"
#include "core/sync/preload.h"
#include "core/sync/sync_view.h"
#include "platform/error.h"

namespace launcher {

struct ReleasedRecords {
    Release release;
    FileList list;       // the list the release names, byte for byte
    ReleaseState state;  // what to keep once it is acted on
    std::uint64_t highestBefore = 0;
    std::string keyBefore;  // the key releases were signed with before (empty: the build's)
    std::string etag;       // the release answer's, to ask again cheaply
};

// Asks for the release and the list together (again while the server fails for a cause
// that passes, the status line counting down) and judges the release against what
// `stateFile` kept. A list that is not the one the release names is asked for once more,
// with the release (the two may have been read either side of a switch). The error is
// either the request's (Network, ServerError...) or a refusal (isReleaseRefusal).
Result<ReleasedRecords> askForRelease(const HttpClient& client, const LauncherBuild& build,
                                      const std::filesystem::path& stateFile, SyncView& view,
                                      const std::stop_token& stop);

// Asks the release again (with the tag of the last answer, so that an unchanged one costs a
// 304) and, when it changed and is taken, keeps it and returns what it announces; none
// when nothing changed or it is refused (said in the log).
std::optional<Announcement> askReleaseAgain(const HttpClient& client, const LauncherBuild& build,
                                            const std::filesystem::path& stateFile,
                                            std::string& etag);

// Keeps what the release taken says (its number, its key): an older one served later is
// refused at every start from now on; the log says what changed.
void keepAccepted(const std::filesystem::path& stateFile, const ReleaseState& state,
                  std::uint64_t highestBefore, const std::string& keyBefore);

// Whether the error refuses what the server offers (not signed, not the operator's,
// older, expired, a list it does not name, none published), rather than failing to get it.
bool isReleaseRefusal(const Error& err);

// The version record the rest of the start goes by: the release's build and mirrors.
LauncherVersion buildRecordOf(const Release& release);

}  // namespace launcher
