#include "core/download/partial_file.h"

#include <thread>

#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLockPoll{50};
// Planted names are removed and the claim starts over; a name someone keeps planting
// again is given up on.
constexpr int kClaimTries = 4;

// Takes the lock, waiting while its holder makes progress (the file grows). False when
// the holder stalls.
bool lockWhileHolderProgresses(File& file, std::chrono::milliseconds stallLimit) {
    std::uint64_t lastSize = 0;
    Clock::time_point lastProgress = Clock::now();
    while (!file.tryLock()) {
        Result<FileInfo> info = file.info();
        std::uint64_t size = info.ok() ? info.value().size : 0;
        if (size != lastSize) {
            lastSize = size;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > stallLimit) {
            return false;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    return true;
}

// Whether `path` still names the open file (the holder we waited for may have renamed it
// into place, or removed it).
bool stillNamedBy(const File& file, const fs::path& path) {
    Result<FileInfo> named = nameInfo(path);
    Result<FileInfo> open = file.info();
    return named.ok() && open.ok() && named.value().device == open.value().device &&
           named.value().inode == open.value().inode;
}

}  // namespace

Result<PartialFile> PartialFile::claim(const fs::path& path, std::chrono::milliseconds stallLimit) {
    for (int attempt = 0; attempt < kClaimTries; ++attempt) {
        Result<File> opened = File::openOrCreateSoleName(path);
        if (!opened.ok()) {
            if (opened.error().code() != ErrorCode::Unsafe) return opened.error();
            if (Status removed = removeName(path); !removed.ok()) return removed.error();
            continue;
        }
        File& file = opened.value();
        if (!lockWhileHolderProgresses(file, stallLimit))
            return Error(ErrorCode::Busy, "lock " + pathText(path) + ": held by another process");
        if (!stillNamedBy(file, path)) continue;
        Result<std::uint64_t> length = file.seekToEnd();
        if (!length.ok()) return length.error();
        return PartialFile(std::move(file), length.value());
    }
    return Error(ErrorCode::Unsafe, "open " + pathText(path) + ": replaced again and again");
}

Status PartialFile::keepFirst(std::uint64_t length) {
    length_ = length;
    return file_.truncateTo(length);
}

Status PartialFile::measure() {
    Result<std::uint64_t> length = file_.seekToEnd();
    if (!length.ok()) return length.error();
    length_ = length.value();
    return Status::Ok();
}

}  // namespace launcher
