#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace launcher {

// Bytes of download bodies that arrived during one sync: every download of the sync adds
// what it receives, the speed meter samples it. Only ever touched atomically.
using ByteCounter = std::atomic<std::int64_t>;

// Adds `bytes` to `counter`, when there is one. Relaxed: the count orders nothing else.
inline void countBytes(ByteCounter* counter, std::size_t bytes) {
    if (counter != nullptr)
        counter->fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
}

}  // namespace launcher
