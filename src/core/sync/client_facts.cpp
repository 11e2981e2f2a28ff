/*
 * Walks the client folder once and sorts what it finds into plain files, work files and held
 * files. Lookups go through keyOf, so callers may spell a path differently from the walk. Workers
 * then draw file facts through take() under the mutex, while the work-file lists are filled before
 * they start.
 */
#include "core/sync/client_facts.h"

#include "core/download/signed_download.h"
#include "core/sync/held_files.h"
#include "platform/long_path.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

std::string ClientFacts::keyOf(const fs::path& path) {
    return systemPath(path).lexically_normal().generic_string();
}

ClientFacts::ClientFacts(const fs::path& root) {
    // A stack of pending folders replaces recursion, so depth of nesting costs no call stack.
    std::vector<fs::path> folders{systemPath(root)};
    while (!folders.empty()) {
        fs::path folder = std::move(folders.back());
        folders.pop_back();
        Result<std::vector<FolderEntry>> entries = readFolder(folder);
        if (!entries.ok()) continue;
        for (FolderEntry& e : entries.value()) {
            fs::path path = folder / utf8Path(e.name);
            if (e.folder) {
                folders.push_back(std::move(path));
            } else if (isWorkFileName(e.name, kPartialTagLength) ||
                       isWorkFileName(e.name, kTempTagLength)) {
                if (!e.info.regular) continue;  // planted: the download deals with it
                workFileKeys_.insert(keyOf(path));
                workFiles_.push_back(std::move(path));
            } else if (isHeldFileName(e.name)) {
                if (e.info.regular) heldFiles_.push_back(std::move(path));
            } else if (e.info.regular) {
                files_.emplace(keyOf(path), e.info);
            }
        }
    }
}

std::optional<FileInfo> ClientFacts::take(const fs::path& path) {
    MutexLock lock(mutex_);
    auto it = files_.find(keyOf(path));
    if (it == files_.end()) return std::nullopt;
    FileInfo info = it->second;
    // Erased under the same lock as the lookup, so two workers cannot both get these facts.
    files_.erase(it);
    return info;
}

void ClientFacts::noteWorkFile(const fs::path& path) {
    // The key set guards the list: a path the walk already found, or one noted twice, is not
    // listed again.
    if (workFileKeys_.insert(keyOf(path)).second) workFiles_.push_back(path);
}

bool ClientFacts::hasWorkFile(const fs::path& path) const {
    return workFileKeys_.count(keyOf(path)) != 0;
}

}  // namespace launcher
