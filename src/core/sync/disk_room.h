#pragma once

#include <cstdint>
#include <utility>

#include "platform/mutex.h"
#include "platform/saturating.h"

namespace launcher {

// The disk room that the downloads under way will still fill, so that five at once do not
// each count on the same free space and fill the disk together.
class DiskRoom {
public:
    // Bytes the downloads always leave free (a margin for what else needs the disk).
    void keepFree(std::uint64_t bytes) {
        MutexLock lock(mutex_);
        reserve_ = bytes;
    }

    // Takes `need` bytes for one download when `free` bytes, less those the others have
    // taken, hold them; else how many bytes are missing.
    std::uint64_t take(std::uint64_t need, std::uint64_t free) {
        MutexLock lock(mutex_);
        std::uint64_t missing = shortfallLocked(need, free);
        if (missing == 0) taken_ += need;
        return missing;
    }
    // How many bytes `free` lacks for `need` beside what the downloads under way took:
    // the one figure the log and the status line give.
    std::uint64_t shortfall(std::uint64_t need, std::uint64_t free) const {
        MutexLock lock(mutex_);
        return shortfallLocked(need, free);
    }
    // True the first time free space could not be known (for one line in the log).
    bool firstUnknown() {
        MutexLock lock(mutex_);
        return !std::exchange(unknownSaid_, true);
    }
    void give(std::uint64_t bytes) {
        MutexLock lock(mutex_);
        taken_ -= bytes;
    }

private:
    std::uint64_t shortfallLocked(std::uint64_t need, std::uint64_t free) const REQUIRES(mutex_) {
        std::uint64_t wanted = addCapped(addCapped(need, taken_), reserve_);
        return wanted > free ? wanted - free : 0;
    }

    mutable Mutex mutex_;
    std::uint64_t taken_ GUARDED_BY(mutex_) = 0;
    std::uint64_t reserve_ GUARDED_BY(mutex_) = 0;
    bool unknownSaid_ GUARDED_BY(mutex_) = false;
};

}  // namespace launcher
