#include "core/sync/sync_task.h"

#include <algorithm>

#include "core/download/signed_download.h"
#include "platform/file.h"

namespace launcher {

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

}  // namespace launcher
