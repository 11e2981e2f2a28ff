#pragma once

// What the window's status and speed lines say (the bar's figures are in figures.h). The
// logic that picks the line lives with what it reports on; the words are all here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/failure/failure.h"

namespace launcher::status_line {

// A file given up until the player asks again. `clocksDiffer`: the request was signed
// with both the player's and the server's time (Refused only). Long names are shortened.
std::string givenUp(Cause cause, const std::string& key, const std::string& fullPath,
                    const std::string& answerStatus, bool clocksDiffer);

// A file that waits for its next try (without the countdown).
std::string waiting(Cause cause, const std::string& key);

// Every download waits (without the countdown).
std::string paused(Cause cause);

// ", повтор через N с": whole seconds, rounded up, at least 1.
std::string retryIn(std::chrono::milliseconds left);

// " (и ещё файлов: N)" for the troubles past the one named; empty for one.
std::string othersNotNamed(std::size_t troubles);

// "не хватает места на диске", with how much more the waiting files need when known, or
// else what came of them and is kept.
std::string diskShort(std::optional<std::uint64_t> bytesShort, std::uint64_t bytesKept);

// The player paused the downloads and nothing else holds them.
std::string pausedByPlayer();
// The launcher sits in a folder it may not write (Program Files without the rights): no
// other try helps, the player has to move it.
std::string launcherFolderReadOnly(const std::string& folder);

// A client folder that cannot hold the client (`code` of checkClientFolder: a system
// folder, Unsafe; closed to writing, AccessDenied; other: it cannot be read), or whose
// choice launcher.ini could not keep (`notKept`).
std::string clientFolderRefused(const std::string& folder, ErrorCode code);
std::string clientFolderNotKept(const std::string& why);

// Which origins rest: the server (the files come from the mirrors), or a mirror.
std::string serverResting();
std::string mirrorResting(const std::string& host);

// What a check of every file found.
std::string checked(std::size_t listed, std::size_t fetched);

// While the launcher fetches the build the server announces.
std::string launcherUpdating(const std::string& version);

// The server's release was refused (`why`: error_text.h's words); `playable`: the client
// is whole on the release taken before.
std::string releaseRefused(const std::string& why, bool playable);

// Play found no game to start in `clientFolder` (NotFound: the sync mends it), or the
// system did not start it; `code` is the failure's kind. `command`: what starts a Windows
// game here, when that is what was not found (RunnerMissing); `named` when the player's
// launcher.ini names it.
std::string gameNotStarted(ErrorCode code, const std::string& clientFolder,
                           const std::string& command = "wine", bool named = false);

// The pre-load's line: what of the next version is on the disk, verified; `diskShort`: the
// rest does not fit above the margin.
std::string preloaded(std::uint64_t loaded, std::uint64_t total, bool diskShort = false);

// The speed line: "Общая скорость: 1.50 MB/s".
std::string speed(std::int64_t bytesPerSec);

}  // namespace launcher::status_line
