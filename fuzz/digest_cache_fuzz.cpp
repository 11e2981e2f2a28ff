// The digest cache file as the disk hands it back, then a look-up in what it gave.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/sync/digest_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    launcher::DigestCache cache("1.0.1");
    // The time the seeds were written at: their entries are then fresh.
    const auto now = launcher::DigestCache::Clock::time_point(std::chrono::seconds(1800000000));
    cache.loadText(std::string_view(reinterpret_cast<const char*>(data), size), now);
    (void)cache.lookup("./WoWClient/a.txt", launcher::FileInfo{});
    return 0;
}
