#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "server/http_client.h"
#include "server/records.h"
#include "shell/launcher_view.h"

namespace launcher {

inline constexpr int kMaxFilesInWork = 5;

// One entry of the file list as a task sees it.
struct SyncTask {
    std::string path;      // the key, as the server sent it
    std::string fullPath;  // where it lives on disk
    std::string hash;      // the listed digest text
};

// State shared by the tasks of one sync.
struct SyncState {
    std::int64_t totalFiles = 0;
    std::atomic<std::int64_t> totalProcessed{0};
};

// Brings one entry in line: a file that is missing or whose digest differs is
// downloaded. Counts the entry and moves the progress bar, except when its folder
// cannot be made.
void syncFile(const HttpClient& client, const SyncTask& task, SyncState& state, LauncherView& view);

// Runs one task per entry, at most five at once, and returns when every task has ended.
void syncFiles(const HttpClient& client, const FileMap& files, LauncherView& view);

}  // namespace launcher
