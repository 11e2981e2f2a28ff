#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/net/byte_counter.h"
#include "core/net/http_client.h"
#include "core/net/records.h"
#include "core/sync/sync_view.h"
#include "platform/client_path.h"

namespace launcher {

class DigestCache;

inline constexpr int kMaxFilesInWork = 5;

// One entry of the file list as a task sees it.
struct SyncTask {
    std::string path;      // the key, as the server sent it
    std::string fullPath;  // where it lives on disk
    std::string hash;      // the listed digest text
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
};

// Brings one entry in line: a file that is missing or whose digest differs is downloaded
// (continuing a partial file of the same digest). Counts the entry and moves the progress
// bar, except when its folder cannot be made.
void syncFile(const SyncTask& task, SyncRun& run);

// The tasks for a file list, in the list's order.
std::vector<SyncTask> syncTasks(const FileMap& files);

// Runs one task per entry, at most five at once, and returns when every task has ended.
void syncFiles(const std::vector<SyncTask>& tasks, SyncRun& run);

// Removes, inside the client folder, the work files of this program that nothing will
// finish: partial files of a digest that is no longer listed for their file, and work
// files of a process that ended. A file another launcher is still writing stays.
void removeStaleWorkFiles(const std::vector<SyncTask>& tasks);

}  // namespace launcher
