#include "core/sync/sync_task.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/download/signed_download.h"
#include "core/sync/client_facts.h"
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

namespace {

// How long the client folder's own path is, for the system's limit on a whole path.
std::size_t clientFolderBytes(const ClientInstall& install) {
    std::error_code ec;
    return pathText(fs::absolute(install.folderPath(), ec).lexically_normal()).size();
}

// Keys that name one file: the first keeps the entry, refused, and the others go, so that
// the file is named once and none of its spellings is fetched.
void refuseSameFiles(std::vector<SyncTask>& tasks) {
    std::map<std::string, std::size_t> first;
    std::vector<char> drop(tasks.size(), 0);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (!tasks[i].inside) continue;
        auto [at, isNew] = first.emplace(tasks[i].identity, i);
        if (isNew) continue;
        SyncTask& kept = tasks[at->second];
        kept.inside = false;
        kept.refusal = KeyRefusal::SameFileAsAnother;
        drop[i] = 1;
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (drop[i]) continue;
        if (n != i) tasks[n] = std::move(tasks[i]);
        ++n;
    }
    tasks.resize(n);
}

}  // namespace

std::vector<SyncTask> tasksFor(const FileList& list, const ClientInstall& install) {
    std::vector<SyncTask> tasks;
    if (!list.Files) return tasks;
    tasks.reserve(list.Files->size());
    const std::size_t folderBytes = clientFolderBytes(install);
    for (const auto& [key, digest] : *list.Files) {
        KeyVerdict verdict = clientKeyOf(key, folderBytes);
        SyncTask task{.key = key, .digest = digest};
        if (verdict.key) {
            task.fullPath = install.filePath(verdict.key->relative);
            task.relative = verdict.key->relative;
            task.identity = std::move(verdict.key->identity);
            task.playerOwned = list.PlayerOwned.count(key) > 0;
        } else {
            // Named in messages as the server wrote it; never a place on the disk.
            task.fullPath = install.filePath(key);
            task.refusal = verdict.refusal;
        }
        task.target = utf8Path(task.fullPath);
        task.inside = verdict.key.has_value() && install.holds(task.fullPath);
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
    refuseSameFiles(tasks);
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

namespace {

const std::string& gameIdentity() {
    static const std::string identity = clientKeyOf(kGameFileName).key->identity;
    return identity;
}

}  // namespace

bool isTheGame(const SyncTask& task) {
    return task.inside && task.identity == gameIdentity();
}

// A refused key names nothing: the launcher's own copy stands in then.
bool namesTheGame(const std::vector<SyncTask>& tasks) {
    return std::any_of(tasks.begin(), tasks.end(), isTheGame);
}

bool namesTheGame(const FileMap& files) {
    return std::any_of(files.begin(), files.end(), [](const auto& file) {
        std::optional<ClientKey> key = clientKeyOf(file.first).key;
        return key && key->identity == gameIdentity();
    });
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
