#pragma once

// The next client version fetched in the background while the operators announce it, so
// that the switch costs the player next to nothing: only what differs from the current
// files, as patches where a block index is offered, at most two downloads at once, under
// the player's cap and pause, kept in held files (held_files.h) that a start takes at the
// switch.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "core/net/records.h"
#include "core/release/release.h"
#include "core/sync/file_sources.h"
#include "core/sync/sync_task.h"
#include "platform/error.h"
#include "platform/file.h"

namespace launcher {

// Where the window may say how far it came, quietly (never as the sync's bar).
class PreloadView {
public:
    virtual ~PreloadView() = default;
    // "обновление загружено: X из Y МБ"; `underWay` while bytes are still to come (the
    // player may pause them).
    virtual void setPreloadText(std::string text, bool underWay) = 0;
};

// Bytes the pre-load always leaves free on the disk, beyond what the current client still
// needs (nothing: it runs only once the client is whole): room for the game's own writes
// and for a mend of the current client.
inline constexpr std::uint64_t kPreloadMargin = std::uint64_t{1} << 30;  // 1 GiB

inline constexpr std::size_t kPreloadFilesInWork = 2;

// The next client version, as far as the launcher knows of it.
struct Announcement {
    // Named by the release the launcher took: then only the list it names (`next`, by the
    // digest of its bytes; none: none is announced) is fetched. Otherwise (a build that
    // checks no release) the server's announcement is taken as it comes.
    bool fromRelease = false;
    std::optional<NamedRecord> next;

    bool operator==(const Announcement&) const = default;
};

struct PreloadOptions {
    // Where the files come from besides the server.
    FileSources sources = {};
    Announcement announcement = {};
    std::uint64_t margin = kPreloadMargin;
    // The bytes free on the disk that holds a folder (tests give a fake disk).
    std::function<Result<std::uint64_t>(const std::filesystem::path&)> freeSpace =
        launcher::freeSpace;
    // Where the held files' digests are kept as verified, for this launcher version (a
    // digest cache): a held file is read once, not at every round. None: read each round.
    std::filesystem::path heldDigests = {};
    std::string launcherVersion = {};
};

enum class PreloadEnd {
    NoneAnnounced,  // no next version: whatever was held is removed
    Held,           // every changed file of the next version is held, verified
    DiskShort,      // what fits is held, largest first; the rest would take the disk below
                    // the margin (said in the log and the line)
    Failed,         // the announcement cannot be had, read or is not the one the release
                    // names (said in the log)
    Stopped,        // `stop` came first
};

// The held files' tasks for the next version `next` beside the client of `current`: one
// per entry whose digest differs from the current one, inside the client folder of `install`.
std::vector<SyncTask> preloadTasks(const FileList& current, const FileList& next,
                                   const ClientInstall& install);

struct PreloadOutcome {
    PreloadEnd end = PreloadEnd::Stopped;
    std::uint64_t received = 0;  // body bytes of this run
};

// Asks for the announcement and brings the held files in line with it: removes those of
// versions no longer announced (all of them when none is), then fetches the rest, the
// largest first of those that fit above the margin. A held file counts as held once its
// digest is verified. Runs until every file that fits is held, or `stop`. The held files
// lie in the client folder of `install`.
PreloadOutcome preloadNextVersion(const HttpClient& client, const ClientInstall& install,
                                  const FileList& current, const PreloadOptions& options,
                                  PreloadView& view, const std::stop_token& stop);

}  // namespace launcher
