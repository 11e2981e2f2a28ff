/*
 * Adds the size of each body piece to a process-wide total and passes the piece on.
 */
#include "server/download_counter.h"

namespace launcher {

std::atomic<std::int64_t> totalDownloaded{0};

Status SpeedCounter::Read(std::string_view piece) {
    // Relaxed order is enough, as the total guards no other data. A piece whose write fails stays
    // counted.
    totalDownloaded.fetch_add(static_cast<std::int64_t>(piece.size()), std::memory_order_relaxed);
    return reader_.write(piece);
}

}  // namespace launcher
