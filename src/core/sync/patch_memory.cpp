/*
 * Keeps, per digest and under one lock, what the attempts at patching a file share: its index, its
 * failure count and whether to fetch it whole. Lookups create no entry; keepIndex(), failedAgain()
 * and wholeFromNowOn() do on first use.
 */
#include "core/sync/patch_memory.h"

namespace launcher {

std::shared_ptr<const BlockIndex> PatchMemory::index(const std::string& digest) const {
    MutexLock lock(mutex_);
    auto it = versions_.find(digest);
    return it == versions_.end() ? nullptr : it->second.index;
}

void PatchMemory::keepIndex(const std::string& digest, std::shared_ptr<const BlockIndex> index) {
    MutexLock lock(mutex_);
    versions_[digest].index = std::move(index);
}

bool PatchMemory::failedAgain(const std::string& digest) {
    MutexLock lock(mutex_);
    // The fifth failure gives true, as does each later one until built() clears the count.
    return ++versions_[digest].failures >= kTriesBeforeWhole;
}

void PatchMemory::wholeFromNowOn(const std::string& digest) {
    MutexLock lock(mutex_);
    Version& version = versions_[digest];
    // The whole file needs no index: an index of a large file weighs megabytes.
    version.index.reset();
    version.wholeOnly = true;
}

bool PatchMemory::wholeOnly(const std::string& digest) const {
    MutexLock lock(mutex_);
    auto it = versions_.find(digest);
    return it != versions_.end() && it->second.wholeOnly;
}

void PatchMemory::built(const std::string& digest) {
    MutexLock lock(mutex_);
    // Drops the failure count and the whole-only mark too; an index already handed out lives on
    // with its holder.
    versions_.erase(digest);
}

}  // namespace launcher
