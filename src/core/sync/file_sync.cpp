#include "core/sync/file_sync.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "core/net/endpoints.h"
#include "core/net/signed_download.h"
#include "core/sync/digest.h"
#include "platform/client_path.h"
#include "platform/launcher_files.h"
#include "platform/output.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

void countEntry(SyncRun& run) {
    std::int64_t processed = run.totalProcessed.fetch_add(1) + 1;
    run.view.setProgress(static_cast<double>(processed) / static_cast<double>(run.totalFiles));
}

// False, after printing why, when the folder that holds fullPath cannot be made.
bool makeParentFolder(const std::string& fullPath) {
    fs::path folder = utf8Path(fullPath).parent_path();
    if (folder.empty()) return true;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec) return true;
    printText("Ошибка создания каталога " + fullPath + ": mkdir " + pathText(folder) + ": " +
              ec.message() + "\n");
    return false;
}

void reportDownloadFailure(const SyncTask& task, const Error& err) {
    printText("Ошибка скачивания " + task.path + ": " + err.text() + "\n");
}

std::string normalized(const fs::path& p) {
    return p.lexically_normal().generic_string();
}

}  // namespace

void syncFile(const SyncTask& task, SyncRun& run) {
    if (isInsideClientFolder(task.fullPath)) {
        DigestCheck check = checkFileHash(task.fullPath, task.hash, run.cache);
        if (check.readError) printLine("Ошибка копирования: " + check.readError->text());
        if (check.matches) {
            // A partial file of the same digest is of no more use.
            if (auto partial = partialFilePath(utf8Path(task.fullPath), task.hash))
                discardUnusedWorkFile(*partial);
        } else {
            if (Status unsafe = run.folders.check(task.fullPath)) {
                reportDownloadFailure(task, *unsafe);
            } else {
                if (!makeParentFolder(task.fullPath)) return;
                DownloadOptions options{
                    .expectedDigest = task.hash, .counter = &run.downloaded, .resumable = true};
                std::string url = downloadUrl(run.client.settings().baseUrl, task.path);
                if (Status err = downloadFileWithAuth(run.client, url, task.fullPath, options))
                    reportDownloadFailure(task, *err);
            }
        }
    }
    countEntry(run);
}

std::vector<SyncTask> syncTasks(const FileMap& files) {
    std::vector<SyncTask> tasks;
    tasks.reserve(files.size());
    for (const auto& [key, digest] : files) tasks.push_back({key, clientFilePath(key), digest});
    return tasks;
}

void syncFiles(const std::vector<SyncTask>& tasks, SyncRun& run) {
    run.totalFiles = static_cast<std::int64_t>(tasks.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < tasks.size(); i = next++) syncFile(tasks[i], run);
    };
    std::size_t workers = std::min<std::size_t>(kMaxFilesInWork, tasks.size());
    std::vector<std::jthread> pool;
    for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(work);
}

void removeStaleWorkFiles(const std::vector<SyncTask>& tasks) {
    std::set<std::string> continued;
    for (const SyncTask& task : tasks) {
        if (!isInsideClientFolder(task.fullPath)) continue;
        if (auto partial = partialFilePath(utf8Path(task.fullPath), task.hash))
            continued.insert(normalized(*partial));
    }
    std::error_code ec;
    fs::recursive_directory_iterator it(kClientFolderName,
                                        fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string name = pathText(it->path().filename());
        bool partial = isWorkFileName(name, kPartialTagLength);
        if (!partial && !isWorkFileName(name, kTempTagLength)) continue;
        if (partial && continued.count(normalized(it->path()))) continue;
        discardUnusedWorkFile(it->path());
    }
}

}  // namespace launcher
