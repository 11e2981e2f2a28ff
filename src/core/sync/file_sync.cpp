#include "core/sync/file_sync.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "core/delta/old_version_reuse.h"
#include "core/net/endpoints.h"
#include "core/net/signed_download.h"
#include "core/sync/digest.h"
#include "core/sync/digest_cache.h"
#include "platform/client_path.h"
#include "platform/launcher_files.h"
#include "platform/long_path.h"
#include "platform/output.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

void countEntry(SyncRun& run) {
    std::int64_t processed = run.totalProcessed.fetch_add(1) + 1;
    run.view.setProgress(static_cast<double>(processed) / static_cast<double>(run.totalFiles));
}

// False, after printing why, when the folder that holds the file cannot be made.
bool makeParentFolder(const SyncTask& task) {
    fs::path folder = task.target.parent_path();
    if (folder.empty()) return true;
    Status err = createFolders(folder);
    if (err.ok()) return true;
    printText("Ошибка создания каталога " + task.fullPath + ": " + err.error().text() + "\n");
    return false;
}

void reportDownloadFailure(const SyncTask& task, const Error& err) {
    printText("Ошибка скачивания " + task.key + ": " + err.text() + "\n");
}

std::string normalized(const fs::path& p) {
    return p.lexically_normal().generic_string();
}

// The cache learns the digest of a file the sync verified and installed, from the
// installed file's own facts, so the next start does not read it again.
void rememberInstalled(const SyncTask& task, SyncRun& run) {
    if (run.cache == nullptr) return;
    Result<FileInfo> installed = nameInfo(task.target);
    if (installed.ok() && installed.value().regular)
        run.cache->record(task.fullPath, installed.value(), task.digest);
}

// A verified file whose place another program holds: tried again while the others go on,
// then counted.
void installLater(const SyncTask& task, SyncRun& run, PendingInstall pending) {
    auto install = std::make_shared<PendingInstall>(std::move(pending));
    run.retries.add(
        {.attempt = [install] { return install->tryOnce(); },
         .giveUp = [install] { install->giveUp(); },
         .done =
             [&task, &run](const Status& err) {
                 if (!err.ok()) {
                     reportDownloadFailure(
                         task, Error::wrap("ошибка создания файла " + task.fullPath, err.error()));
                 } else {
                     rememberInstalled(task, run);
                 }
                 countEntry(run);
             }});
}

// Brings an entry inside the client folder in line. False when it is not to be counted
// now: its folder cannot be made (printed), or its install waits for its place.
bool bringInLine(const SyncTask& task, SyncRun& run) {
    // Taken before the check: should another launcher install the file meanwhile, the
    // download sees the change and does not fetch it again.
    FileInfo seen = nameInfo(task.target).valueOr(FileInfo{});
    DigestCheck check = checkFileHash(task.fullPath, task.digest, run.cache);
    if (!check.readError.ok()) printLine("Ошибка копирования: " + check.readError.error().text());
    if (check.matches) {
        if (task.partial) discardUnusedWorkFile(*task.partial);  // of no more use
        return true;
    }
    if (Status unsafe = run.folders.check(task.fullPath); !unsafe.ok()) {
        reportDownloadFailure(task, unsafe.error());
        return true;
    }
    if (!makeParentFolder(task)) return false;
    std::string url = downloadUrl(run.client.settings().baseUrl, task.key);
    std::optional<std::uint64_t> size = task.size;
    if (task.blocks && task.partial && seen.regular && seen.size > 0) {
        // An old version is there: only what changed is fetched into the partial file.
        DeltaRequest delta{.indexUrl = run.client.settings().baseUrl + *task.blocks,
                           .fileUrl = url,
                           .target = task.target,
                           .partial = *task.partial,
                           .digest = task.digest,
                           .counter = &run.downloaded};
        if (std::optional<std::uint64_t> built = buildFromOldVersion(run.client, delta))
            size = built;
    }
    DownloadOptions options{
        .expectedDigest = task.digest,
        .counter = &run.downloaded,
        .partialFile = task.partial,
        .expectedSize = size,
        .destSeen = seen,
        .onDestBusy = [&](PendingInstall pending) { installLater(task, run, std::move(pending)); }};
    if (Status err = downloadFileWithAuth(run.client, url, task.fullPath, options); !err.ok()) {
        if (err.error().code() == ErrorCode::Deferred) return false;
        reportDownloadFailure(task, err.error());
        return true;
    }
    rememberInstalled(task, run);
    return true;
}

}  // namespace

void syncFile(const SyncTask& task, SyncRun& run) {
    if (task.inside && !bringInLine(task, run)) return;
    countEntry(run);
}

std::vector<SyncTask> syncTasks(const FileList& list) {
    std::vector<SyncTask> tasks;
    if (!list.Files) return tasks;
    tasks.reserve(list.Files->size());
    for (const auto& [key, digest] : *list.Files) {
        SyncTask task{.key = key, .fullPath = clientFilePath(key), .digest = digest};
        task.target = utf8Path(task.fullPath);
        task.inside = isInsideClientFolder(task.fullPath);
        if (task.inside) task.partial = partialFilePath(task.target, digest);
        if (auto size = list.Sizes.find(key); size != list.Sizes.end()) task.size = size->second;
        if (auto blocks = list.Blocks.find(key); blocks != list.Blocks.end())
            task.blocks = blocks->second;
        tasks.push_back(std::move(task));
    }
    // Largest first, when the list says the sizes: the large files then fill the link
    // while the small ones wait on round trips, rather than one large file downloading
    // alone at the end. Files it gives no size for keep their order after them.
    if (!list.Sizes.empty()) {
        std::stable_sort(tasks.begin(), tasks.end(), [](const SyncTask& a, const SyncTask& b) {
            return a.size.value_or(0) > b.size.value_or(0) && a.size.has_value();
        });
    }
    return tasks;
}

void syncFiles(const std::vector<SyncTask>& tasks, SyncRun& run) {
    run.totalFiles = static_cast<std::int64_t>(tasks.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < tasks.size(); i = next++) syncFile(tasks[i], run);
    };
    std::size_t workers = std::min<std::size_t>(kMaxFilesInWork, tasks.size());
    {
        std::vector<std::jthread> pool;
        for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(work);
    }
    run.retries.waitAll();
}

void removeStaleWorkFiles(const std::vector<SyncTask>& tasks) {
    std::set<std::string> continued;
    for (const SyncTask& task : tasks) {
        if (task.partial) continued.insert(normalized(systemPath(*task.partial)));
    }
    std::error_code ec;
    fs::recursive_directory_iterator it(systemPath(kClientFolderName),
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
