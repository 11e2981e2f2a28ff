#pragma once

// The launcher's log lines, as support reads them. Names from the server are escaped
// here (control characters never reach the log).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::log_line {

// The first line of every run: the build (and whether it is one for development, never
// for players), the server, the system and the folder.
std::string start(const std::string& version, bool development, const std::string& serverOrigin,
                  const std::string& system, const std::string& folder);

// The player's settings file: not readable, lines skipped, not saved; the speed cap.
std::string settingsUnread(const std::string& path, const std::string& why);
std::string settingsSkipped(const std::string& path, const std::vector<std::string>& complaints);
std::string settingsNotSaved(const std::string& why);
std::string lineWithoutValue(std::string_view line);
// A [game] command with an unclosed quote, an environment name no shell takes.
std::string badGameCommand(std::string_view value);
std::string badEnvironmentName(std::string_view name);
std::string badOnGameStart(std::string_view value);
std::string badSpeedLimit(std::string_view value, std::uint64_t largestKb);
std::string speedLimit(std::uint64_t speedLimitKb);
// The desktop has no program that opens the game's folder or the log.
std::string notOpened(const std::string& place);

// The client's folder the player chose, and one launcher.ini names that cannot hold it.
std::string clientFolderChosen(const std::string& folder);
std::string clientFolderRefused(const std::string& why);

// Another start in this folder: this window came to the front instead.
std::string secondStart();

// The server answers again after an outage.
std::string serverAnswersAgain();

// The computer's clock and the server's differ by this many seconds.
std::string clockSkew(std::int64_t offsetSeconds);

// The server's releases: one taken (when its number rose), one refused (`why`: the
// player's words of error_text.h), the key rotated to, and a build that checks none.
std::string releaseAccepted(std::uint64_t number);
std::string releaseRefused(const std::string& why);
std::string releaseKeyRotated(const std::string& keyHex);
std::string releasesUnchecked();
std::string releaseStateNotSaved(const std::string& why);
// The release offers no build of the version it names: this one goes on as it is.
std::string noBuildOffered(const std::string& announced, const std::string& own);
// The next version the release announces, refused.
std::string announcementRefused(const std::string& why);

// The hand-over to a new build: downloaded and checked, then the launcher file replaced.
std::string handingOver(const std::string& from, const std::string& to, const std::string& digest);
std::string handedOver(const std::string& version);

// The server announces a version this build does not report after a hand-over.
std::string updateHeldBack(const std::string& announced, const std::string& own);

std::string launchingGame();
std::string pictureFailed(const std::string& why);

// The game's executable is written again from the launcher's own copy.
std::string gameRestoring();

// The sync's end: `doneText` is kSyncDone or kPreloadDone.
inline constexpr const char* kSyncDone = "Синхронизация завершена";
inline constexpr const char* kPreloadDone = "Предзагрузка завершена";
std::string syncDone(const char* doneText, std::size_t listed, std::size_t fetched,
                     std::uint64_t receivedBytes);
std::string waitingForPlayer(const std::string& status);

// One file of the sync.
std::string folderFailed(const std::string& path, const std::string& why);
std::string downloadFailed(const std::string& key, const std::string& why);
std::string downloadGoesOn(const std::string& key, const std::string& origin,
                           const std::string& why, const std::string& nextOrigin);
std::string patchFailed(const std::string& key, const std::string& why);
std::string patchGoesOn(const std::string& key, const std::string& origin, const std::string& why,
                        const std::string& nextOrigin);
std::string fileUnreadable(const std::string& why);
std::string freeSpaceUnknown(const std::string& why);
std::string retiredRemoved(const std::string& key);
std::string heldAdopted(std::size_t files);

// The pre-load of the next version.
std::string preloadNotStarted(const std::string& why);
std::string preloadRemoved(std::size_t files);
std::string preloadStarting(std::size_t files, std::uint64_t bytes);
// `why`: the download that met the margin; none when no download said.
std::string preloadStopped(std::uint64_t marginBytes, const std::optional<std::string>& why);

}  // namespace launcher::log_line
