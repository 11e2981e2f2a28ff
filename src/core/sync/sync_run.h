#pragma once

// What the attempts of one sync share, and what its caller chose for it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/failure/failure.h"
#include "core/net/byte_counter.h"
#include "core/net/http_client.h"
#include "core/sync/attempt_memory.h"
#include "core/sync/client_facts.h"
#include "core/sync/disk_room.h"
#include "core/sync/file_sources.h"
#include "core/sync/install_retries.h"
#include "core/sync/origins.h"
#include "core/sync/sync_task.h"
#include "core/sync/sync_view.h"
#include "core/texts/log_line.h"
#include "platform/client_install.h"
#include "platform/client_path.h"
#include "platform/file.h"

namespace launcher {

class DigestCache;

inline constexpr int kMaxFilesInWork = 5;

// What the caller of a sync chooses for it, fixed once the run is made.
struct SyncChoices {
    // The client folder the files go into.
    ClientInstall install;
    // Where the files come from besides the server: mirrors serving the downloads and block
    // indexes at the same paths, caches by address (asked first, byDigest only), and
    // whether files are asked for by their digest. The files spread over the origins, the
    // turn starting at `firstTurn`.
    FileSources sources = {};
    std::size_t firstTurn = randomOriginTurn();
    // How long a file whose place another program holds is tried again.
    RetryPolicy busyFile = {};
    DigestCache* cache = nullptr;  // digests of files unchanged since they were last read
    // The client folder as read once before the sync; none: each file is looked at alone.
    ClientFacts* facts = nullptr;
    // Called when the sync comes to wait for the player (a file given up): what is in line
    // so far is worth keeping, as the window may stay open for long.
    std::function<void()> onWaitingForPlayer = nullptr;
    // At most this many entries at once.
    std::size_t filesInWork = kMaxFilesInWork;
    // Called with each failed attempt's error and the table's decision on it, from the
    // worker that made it.
    std::function<void(const Error&, const Decision&)> onFailure = nullptr;
    // Called once every entry has been checked, before anything is fetched: what may only
    // follow the check (retiring files the list no longer names).
    std::function<void()> afterCheck = nullptr;
    // Called with each entry this run put in place, from the thread that placed it.
    std::function<void(const SyncTask&)> onInstalled = nullptr;
    // The log line at the end begins so.
    const char* doneText = log_line::kSyncDone;
    // The bytes free on the disk that holds a folder (tests give a fake disk), and how many
    // of them the downloads always leave free.
    std::function<Result<std::uint64_t>(const std::filesystem::path&)> freeSpace =
        launcher::freeSpace;
    std::uint64_t keepFree = 0;
    // Whether the launcher's folder takes new files (tests give a folder that does not).
    std::function<bool(const std::filesystem::path&)> folderWritable = launcher::folderWritable;
};

// What the tasks of one sync share.
struct SyncRun {
    SyncRun(const HttpClient& client, SyncView& view, ByteCounter& downloaded, SyncChoices chosen)
        : client(client),
          view(view),
          downloaded(downloaded),
          choices(std::move(chosen)),
          retries(choices.busyFile),
          origins(client.settings().baseUrl, choices.sources.mirrors,
                  choices.sources.byDigest ? choices.sources.caches : std::vector<std::string>{},
                  choices.firstTurn, client.settings().retry) {
        room.keepFree(choices.keepFree);
    }

    const HttpClient& client;
    SyncView& view;
    ByteCounter& downloaded;  // every body byte that arrives
    const SyncChoices choices;
    // No file is written through a link out of the folder.
    ClientFolderGuard folders{choices.install.folder()};
    // Files whose place another program holds: put in place while the others go on.
    InstallRetries retries;
    DiskRoom room{};  // what the downloads under way will still write
    // The server and its mirrors, in turn and by health: a download that one cannot serve
    // goes on from another in the same attempt.
    Origins origins;
    // What the attempts remember between them: a version's block index and patch failures,
    // a file's bytes that were not the listed ones.
    AttemptMemory memory;
    // Nothing is under way: the sync waits for the player alone (every file left is given
    // up). The speed label is clear then.
    std::atomic<bool> waitingForPlayerOnly{false};
};

}  // namespace launcher
