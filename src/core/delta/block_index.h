#pragma once

// The block index of a file version, as the server sends it: per block a rolling sum and
// the start of its SHA-256, checked whole before use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"

namespace launcher {

// The block sums of one version of a file, which the server publishes beside the file
// list so that a launcher holding an older version fetches only the blocks it lacks. The
// file is cut into blocks of `blockSize` bytes (the last one shorter); each has a weak
// rolling sum, cheap to move along the old file byte by byte, and the first 8 bytes of
// its SHA-256, which confirms a weak match.
//
// Stored as (integers little-endian):
//   "MVKBLK1\n"                                   format and version
//   u32 block size, u64 file size, 32 bytes       the whole file's SHA-256
//   per block: u32 weak sum, 8 bytes strong sum
struct BlockIndex {
    std::uint32_t blockSize = 0;
    std::uint64_t fileSize = 0;
    std::array<unsigned char, 32> digest{};
    std::vector<std::uint32_t> weak;
    std::vector<std::uint64_t> strong;  // the first 8 bytes of the block's SHA-256

    std::size_t blockCount() const { return weak.size(); }
    std::uint64_t blockOffset(std::size_t block) const { return std::uint64_t{blockSize} * block; }
    std::uint32_t blockLength(std::size_t block) const;
};

// Files from this size up get an index: below it a delta saves too little.
inline constexpr std::uint64_t kIndexedFileSize = std::uint64_t{4} * 1024 * 1024;
// Longest index a launcher reads: that of a 16 GiB file (12 bytes per 64 KiB block).
inline constexpr std::size_t kBlockIndexLimit = std::size_t{4} * 1024 * 1024;

// 8 KiB blocks up to 64 MiB, doubling with every fourfold size, up to 64 KiB: about
// sqrt(size) bytes, the size at which the index and the re-fetched blocks weigh alike.
std::uint32_t blockSizeFor(std::uint64_t fileSize);

// rsync's rolling sum of a window: a = sum of its bytes, b = sum of (length - i) * byte
// i, each modulo 2^16; the sum is a + (b << 16). Moves by one byte in constant time.
class RollingSum {
public:
    explicit RollingSum(std::string_view window);
    std::uint32_t value() const { return a_ | (b_ << 16); }
    // Drops the window's first byte `out` and appends `in`.
    void roll(unsigned char out, unsigned char in) {
        a_ = (a_ - out + in) & 0xFFFF;
        b_ = (b_ - length_ * out + a_) & 0xFFFF;
    }
    // Rolls along `bytes` (the window's bytes, and at least `most` after them) up to `most`
    // times, stopping after the first step whose sum `stop` takes; the steps made. The
    // scan spends its time here, so the sums stay in registers.
    template <typename Stop>
    std::size_t rollUntil(const char* bytes, std::size_t most, Stop stop) {
        const auto* in = reinterpret_cast<const unsigned char*>(bytes);
        std::uint32_t a = a_;
        std::uint32_t b = b_;
        std::size_t steps = 0;
        while (steps < most) {
            a = (a - in[steps] + in[steps + length_]) & 0xFFFF;
            b = (b - length_ * in[steps] + a) & 0xFFFF;
            ++steps;
            if (stop(a | (b << 16))) break;
        }
        a_ = a;
        b_ = b;
        return steps;
    }

private:
    std::uint32_t a_ = 0;
    std::uint32_t b_ = 0;
    std::uint32_t length_ = 0;
};

std::uint64_t strongSum(std::string_view block);

// The index of the file `file` reads from its start.
Result<BlockIndex> makeBlockIndex(File& file);

std::string encodeBlockIndex(const BlockIndex& index);
// The index in `bytes`, when it is well formed and describes the file of `digest` (digest
// text).
Result<BlockIndex> decodeBlockIndex(std::string_view bytes, std::string_view digest);

}  // namespace launcher
