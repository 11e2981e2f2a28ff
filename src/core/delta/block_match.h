#pragma once

// Finding the blocks of a new version in an old file (a rolling weak sum, then a strong
// one), in linear time whatever the content, and the plan of copies and fetches.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/delta/block_index.h"
#include "platform/error.h"
#include "platform/file.h"

namespace launcher {

// What a scan did beyond rolling the weak sum, so that its cost can be bounded.
struct ScanCost {
    std::uint64_t comparisons = 0;  // of a window's strong sum with a candidate's
    std::uint64_t strongSums = 0;   // computed over a window of the old file
};

// For each block of the indexed (new) version, where `old` holds the same bytes (the
// offset there), if anywhere: the old file is scanned with the rolling sum at every byte
// offset, and a weak match counts once its strong sum agrees. Blocks of equal content are
// found together, so repetitive content costs no more than any other. The last block,
// when it is shorter than the others, is never found (it is fetched).
Result<std::vector<std::optional<std::uint64_t>>> findBlocks(const BlockIndex& index, File& old,
                                                             ScanCost* cost = nullptr);

// A stretch of the new version: bytes of the old file to copy, or bytes to fetch.
struct Segment {
    std::uint64_t offset = 0;  // in the new version
    std::uint64_t length = 0;
    std::optional<std::uint64_t> oldOffset;  // set: copied from the old file

    bool operator==(const Segment&) const = default;
};

// The new version from block `first` on as segments in order, neighbours of the same kind
// joined (copies only where they are contiguous in the old file too).
std::vector<Segment> planSegments(const BlockIndex& index,
                                  const std::vector<std::optional<std::uint64_t>>& found,
                                  std::size_t first = 0);

}  // namespace launcher
