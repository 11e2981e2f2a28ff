/*
 * Fills a string from a 32-bit xorshift generator, one step per byte, keeping the low eight bits
 * of each state.
 */
#include "support/test_bytes.h"

#include <cstdint>

namespace launcher::test {

std::string noise(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 2463534242u;  // xorshift: never starts at 0
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

}  // namespace launcher::test
