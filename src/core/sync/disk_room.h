#pragma once

#include <cstdint>
#include <mutex>

namespace launcher {

// The disk room that the downloads under way will still fill, so that five at once do not
// each count on the same free space and fill the disk together.
class DiskRoom {
public:
    // Takes `need` bytes for one download when `free` bytes, less those the others have
    // taken, hold them; else how many bytes are missing.
    std::uint64_t take(std::uint64_t need, std::uint64_t free) {
        std::lock_guard lock(mutex_);
        std::uint64_t left = free > taken_ ? free - taken_ : 0;
        if (left < need) return need - left;
        taken_ += need;
        return 0;
    }
    void give(std::uint64_t bytes) {
        std::lock_guard lock(mutex_);
        taken_ -= bytes;
    }

private:
    std::mutex mutex_;
    std::uint64_t taken_ = 0;  // guarded by mutex_
};

}  // namespace launcher
