#include "core/sync/sync_task.h"

#include <algorithm>
#include <set>

#include "core/download/signed_download.h"
#include "core/sync/client_facts.h"
#include "platform/client_path.h"
#include "platform/file.h"
#include "platform/launcher_files.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

std::optional<std::filesystem::path> SyncTask::partial() const {
    if (!inside) return std::nullopt;
    if (workFile) return workFile;
    return partialFilePath(target, digest);
}

std::uint64_t SyncTask::bytesHeld() const {
    std::optional<std::filesystem::path> path = partial();
    Result<FileInfo> info = path ? nameInfo(*path) : Result<FileInfo>(FileInfo{});
    if (!info.ok() || !info.value().regular) return 0;
    return size ? std::min(info.value().size, *size) : info.value().size;
}

std::uint64_t SyncTask::bytesToFetch() const {
    return size ? *size - bytesHeld() : 0;
}

std::vector<SyncTask> tasksFor(const FileList& list) {
    std::vector<SyncTask> tasks;
    if (!list.Files) return tasks;
    tasks.reserve(list.Files->size());
    for (const auto& [key, digest] : *list.Files) {
        SyncTask task{.key = key, .fullPath = clientFilePath(key), .digest = digest};
        task.target = utf8Path(task.fullPath);
        task.inside = isInsideClientFolder(task.fullPath);
        if (auto size = list.Sizes.find(key); size != list.Sizes.end()) {
            if (size->second <= kLargestListedSize)
                task.size = size->second;
            else
                task.impossibleSize = size->second;
        }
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

void removeStaleWorkFiles(const std::vector<SyncTask>& tasks, const ClientFacts& facts) {
    if (facts.workFiles().empty()) return;  // as on every start that found nothing cut
    std::set<std::string> continued;
    for (const SyncTask& task : tasks) {
        if (std::optional<fs::path> partial = task.partial())
            continued.insert(ClientFacts::keyOf(*partial));
    }
    for (const fs::path& path : facts.workFiles()) {
        bool partial = isWorkFileName(pathText(path.filename()), kPartialTagLength);
        if (partial && continued.count(ClientFacts::keyOf(path))) continue;
        discardUnusedWorkFile(path);
    }
}

}  // namespace launcher
