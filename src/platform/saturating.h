#pragma once

#include <cstdint>
#include <limits>

namespace launcher {

// a + b, or the largest value where the sum would wrap: sizes from a list are outside
// input, and a wrapped total would show a bar near its end with nothing fetched.
inline std::uint64_t addCapped(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    return a > kMax - b ? kMax : a + b;
}

}  // namespace launcher
