#pragma once

#include <atomic>
#include <cstdint>

namespace launcher {

// Bytes of download bodies that arrived during one sync: every download of the sync adds
// what it receives, the speed meter samples it. Only ever touched atomically.
using ByteCounter = std::atomic<std::int64_t>;

}  // namespace launcher
