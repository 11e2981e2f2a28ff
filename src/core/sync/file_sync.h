#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/net/byte_counter.h"
#include "core/net/http_client.h"
#include "core/net/records.h"
#include "core/sync/install_retries.h"
#include "core/sync/sync_view.h"
#include "platform/client_path.h"

namespace launcher {

class DigestCache;

inline constexpr int kMaxFilesInWork = 5;

// One entry of the file list, with everything a task needs to know of it, worked out once.
struct SyncTask {
    std::string key;               // as the server sent it
    std::string fullPath;          // where it lives on disk, as text (messages, the cache)
    std::filesystem::path target;  // the same, for the file system
    std::string digest;            // the listed digest text
    std::optional<std::filesystem::path> partial;  // keeps a cut download of this digest
    std::optional<std::uint64_t> size;             // the listed size, a hint
    std::optional<std::string> blocks;  // the block index's path on the server, when offered
    bool inside = false;  // false: the key climbs out of the client folder, or holds a NUL
};

// What the tasks of one sync share.
struct SyncRun {
    const HttpClient& client;
    SyncView& view;
    ByteCounter& downloaded;       // every body byte that arrives
    DigestCache* cache = nullptr;  // digests of files unchanged since they were last read
    ClientFolderGuard folders{};   // no file is written through a link out of the folder
    std::int64_t totalFiles = 0;
    std::atomic<std::int64_t> totalProcessed{0};
    // Files whose place another program holds: put in place while the others go on.
    InstallRetries retries{};
};

// Brings one entry in line: a file that is missing or whose digest differs is downloaded
// (continuing a partial file of the same digest). Counts the entry and moves the progress
// bar, except when its folder cannot be made; a file whose place another program holds is
// counted once run.retries has put it there or given up.
void syncFile(const SyncTask& task, SyncRun& run);

// The tasks for a file list: the largest first when the list gives sizes, else in the
// list's order.
std::vector<SyncTask> syncTasks(const FileList& list);

// Runs one task per entry, at most five at once, and returns when every task has ended
// and every file waiting for its place is in it or given up.
void syncFiles(const std::vector<SyncTask>& tasks, SyncRun& run);

// Removes, inside the client folder, the work files of this program that nothing will
// finish: partial files of a digest that is no longer listed for their file, and work
// files of a process that ended. A file another launcher is still writing stays.
void removeStaleWorkFiles(const std::vector<SyncTask>& tasks);

}  // namespace launcher
