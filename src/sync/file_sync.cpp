/*
 * Brings the client files in line with the server's list using a small pool of threads. syncFiles
 * builds a fixed task list, and its workers draw indexes from one atomic counter, so no entry is
 * taken twice. syncFile checks an entry, downloads it if needed and counts it. The workers share
 * the client, the view and the progress state, so view calls come from several threads.
 */
#include "sync/file_sync.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/output.h"
#include "base/utf8_path.h"
#include "server/endpoints.h"
#include "server/signed_download.h"
#include "sync/client_path.h"
#include "sync/digest.h"

namespace launcher {

namespace {

void countEntry(SyncState& state, LauncherView& view) {
    // fetch_add returns the value before the addition, so the third of 4 entries gets 3 and shows
    // 0.75. The total cannot be zero here, since a task exists.
    std::int64_t processed = state.totalProcessed.fetch_add(1) + 1;
    view.setProgress(static_cast<double>(processed) / static_cast<double>(state.totalFiles));
}

// False, after printing why, when the folder that holds fullPath cannot be made.
bool makeParentFolder(const std::string& fullPath) {
    std::filesystem::path folder = utf8Path(fullPath).parent_path();
    if (folder.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) return true;
    printText("Ошибка создания каталога " + fullPath + ": mkdir " + pathText(folder) + ": " +
              ec.message() + "\n");
    return false;
}

}  // namespace

void syncFile(const HttpClient& client, const SyncTask& task, SyncState& state,
              LauncherView& view) {
    // The folder test comes first, so an outside path is neither read nor downloaded: the key
    // "../x" cleans to "x", whose first element is not the client folder. Such an entry is still
    // counted.
    if (isInsideClientFolder(task.fullPath) && !checkFileHash(task.fullPath, task.hash)) {
        if (!makeParentFolder(task.fullPath)) return;
        std::string url = downloadUrl(client.settings().baseUrl, task.path);
        // A failed download is only printed; the entry still counts and the other files go on.
        if (Status err = downloadFileWithAuth(client, url, task.fullPath, task.hash)) {
            printText("Ошибка скачивания " + task.path + ": " + err->text() + "\n");
        }
    }
    countEntry(state, view);
}

void syncFiles(const HttpClient& client, const FileMap& files, LauncherView& view) {
    std::vector<SyncTask> tasks;
    tasks.reserve(files.size());
    for (const auto& [key, digest] : files) tasks.push_back({key, clientFilePath(key), digest});

    SyncState state;
    // Set before the threads start and not changed afterwards, so workers can read it without
    // locking.
    state.totalFiles = static_cast<std::int64_t>(tasks.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // next++ hands out the old value; a worker ends at its first index past the list.
        for (std::size_t i = next++; i < tasks.size(); i = next++)
            syncFile(client, tasks[i], state, view);
    };
    // Three files get three threads, an empty list gets none.
    std::size_t workers = std::min<std::size_t>(kMaxFilesInWork, tasks.size());
    // jthread joins on destruction. Declared last, the pool is destroyed first, so the tasks,
    // state and counter the workers refer to outlive them.
    std::vector<std::jthread> pool;
    for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(work);
}

}  // namespace launcher
