#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace launcher {

// A byte range as a Content-Range header states it: "bytes 100-199/5000".
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

std::optional<ContentRange> parseContentRange(std::string_view value);

// The file's length as a 416 answer states it: "bytes */5000".
std::optional<std::uint64_t> unsatisfiedRangeLength(std::string_view value);

}  // namespace launcher
