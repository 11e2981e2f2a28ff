/*
 * Keeps two separate records under one mutex, as several download workers may share them: patch
 * state by version digest, and wrong-bytes marks by file key. Queries never create an entry; the
 * calls that record something do.
 */
#include "core/sync/attempt_memory.h"

namespace launcher {

// The caller shares ownership, so an index in use outlives wholeFromNowOn or built dropping it
// here.
std::shared_ptr<const BlockIndex> AttemptMemory::index(const std::string& digest) const {
    MutexLock lock(mutex_);
    auto it = versions_.find(digest);
    return it == versions_.end() ? nullptr : it->second.index;
}

void AttemptMemory::keepIndex(const std::string& digest, std::shared_ptr<const BlockIndex> index) {
    MutexLock lock(mutex_);
    versions_[digest].index = std::move(index);
}

bool AttemptMemory::failedAgain(const std::string& digest) {
    MutexLock lock(mutex_);
    // A new entry starts at 0, so the fifth call gives 5 >= 5, true, and later calls stay true
    // until built erases the count.
    return ++versions_[digest].failures >= kTriesBeforeWhole;
}

void AttemptMemory::wholeFromNowOn(const std::string& digest) {
    MutexLock lock(mutex_);
    Version& version = versions_[digest];
    // The whole file needs no index: an index of a large file weighs megabytes.
    version.index.reset();
    version.wholeOnly = true;
}

bool AttemptMemory::wholeOnly(const std::string& digest) const {
    MutexLock lock(mutex_);
    auto it = versions_.find(digest);
    return it != versions_.end() && it->second.wholeOnly;
}

void AttemptMemory::built(const std::string& digest) {
    MutexLock lock(mutex_);
    versions_.erase(digest);
}

bool AttemptMemory::otherBytesBefore(const std::string& key) const {
    MutexLock lock(mutex_);
    return otherBytes_.contains(key);
}

void AttemptMemory::attemptEnded(const std::string& key, bool otherBytes) {
    MutexLock lock(mutex_);
    if (otherBytes)
        otherBytes_.insert(key);
    else
        otherBytes_.erase(key);
}

}  // namespace launcher
