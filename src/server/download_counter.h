#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace launcher {

// Bytes of download bodies delivered to the launcher. The file sync resets it, the speed
// meter samples it, every download adds to it; only ever touched atomically.
extern std::atomic<std::int64_t> totalDownloaded;

// Where a counted body goes next.
class ByteWriter {
public:
    virtual ~ByteWriter() = default;
    virtual Status write(std::string_view piece) = 0;
};

// Sits between a response body and its destination: each piece is counted in
// totalDownloaded as soon as it is read, before it is written on.
class SpeedCounter {
public:
    explicit SpeedCounter(ByteWriter& reader) : reader_(reader) {}
    Status Read(std::string_view piece);

private:
    ByteWriter& reader_;
};

}  // namespace launcher
