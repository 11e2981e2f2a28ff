#include "core/sync/sync_task.h"

#include "core/download/signed_download.h"

namespace launcher {

std::optional<std::filesystem::path> SyncTask::partial() const {
    if (!inside) return std::nullopt;
    return partialFilePath(target, digest);
}

}  // namespace launcher
