#include "core/delta/block_match.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

namespace launcher {

namespace {

// The index's whole blocks, grouped by content: blocks with the same weak and strong sum
// are one candidate, found once for all of them. Repetitive files (zeros, padding, a
// repeated pattern) make many equal blocks; looking at each of them at every offset of the
// old file is what made the scan quadratic.
class Candidates {
public:
    // A weak sum shared by more distinct blocks than this is a collision pattern, not data:
    // the surplus blocks are fetched rather than compared at every offset.
    static constexpr std::size_t kPerWeakSum = 16;

    explicit Candidates(const BlockIndex& index)
        : groupOf_(index.blockCount(), kNone), shift_(shiftFor(index.blockCount())) {
        std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint32_t>> blocks;
        for (std::size_t i = 0; i < index.blockCount(); ++i)
            if (index.blockLength(i) == index.blockSize)
                blocks.emplace_back(index.weak[i], index.strong[i], static_cast<std::uint32_t>(i));
        std::sort(blocks.begin(), blocks.end());
        for (std::size_t i = 0; i < blocks.size(); ++i) addBlock(blocks, i);
        for (const Group& g : groups_) mark(g.weak);
        remaining_ = groups_.size();
    }

    // Whether a block may have this weak sum: a bit table that most offsets fail.
    bool mayHold(std::uint32_t weak) const { return test(bits_, slotOf(weak)); }

    // The groups of this weak sum, as [first, last).
    std::pair<std::size_t, std::size_t> groupsWith(std::uint32_t weak) const {
        auto it = std::lower_bound(weaks_.begin(), weaks_.end(), weak);
        auto first = static_cast<std::size_t>(it - weaks_.begin());
        std::size_t last = first;
        while (last < weaks_.size() && weaks_[last] == weak) ++last;
        return {first, last};
    }

    static constexpr std::size_t kNone = ~std::size_t{0};
    std::size_t groupOfBlock(std::size_t block) const {
        return block < groupOf_.size() ? groupOf_[block] : kNone;
    }
    bool open(std::size_t group) const { return !groups_[group].found; }
    std::uint32_t weak(std::size_t group) const { return groups_[group].weak; }
    std::uint64_t strong(std::size_t group) const { return groups_[group].strong; }
    bool allFound() const { return remaining_ == 0; }

    // Marks the group found at `at` for each of its blocks; returns its first block.
    std::uint32_t take(std::size_t group, std::uint64_t at,
                       std::vector<std::optional<std::uint64_t>>& found) {
        Group& g = groups_[group];
        g.found = true;
        --remaining_;
        for (std::size_t i = g.firstMember; i < g.lastMember; ++i) found[members_[i]] = at;
        auto [first, last] = groupsWith(g.weak);
        bool weakDone = std::none_of(groups_.begin() + static_cast<std::ptrdiff_t>(first),
                                     groups_.begin() + static_cast<std::ptrdiff_t>(last),
                                     [](const Group& o) { return !o.found; });
        // Offsets with this weak sum need no look-up any more, unless another weak sum
        // shares its slot.
        std::uint32_t slot = slotOf(g.weak);
        if (weakDone && !test(shared_, slot))
            bits_[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
        return members_[g.firstMember];
    }

private:
    struct Group {
        std::uint32_t weak;
        std::uint64_t strong;
        std::size_t firstMember;
        std::size_t lastMember;
        bool found = false;
    };
    // About 128 bits per block, from 64 Kibit to 4 Mibit: a table that stays in the cache
    // is what keeps the scan fast, and few enough offsets pass it.
    static unsigned shiftFor(std::size_t blocks) {
        unsigned bits = 16;
        while (bits < 22 && (std::size_t{1} << bits) < blocks * 128) ++bits;
        return 32 - bits;
    }
    std::uint32_t slotOf(std::uint32_t weak) const { return (weak * 0x9E3779B1u) >> shift_; }
    static bool test(const std::vector<std::uint64_t>& bits, std::uint32_t slot) {
        return (bits[slot / 64] >> (slot % 64)) & 1;
    }

    template <typename Blocks>
    void addBlock(const Blocks& blocks, std::size_t i) {
        auto [weak, strong, block] = blocks[i];
        bool sameAsLast =
            !groups_.empty() && groups_.back().weak == weak && groups_.back().strong == strong;
        if (!sameAsLast) {
            auto [first, last] = groupsWith(weak);
            if (last - first >= kPerWeakSum) return;
            groups_.push_back({weak, strong, members_.size(), members_.size()});
            weaks_.push_back(weak);
        }
        members_.push_back(block);
        groups_.back().lastMember = members_.size();
        groupOf_[block] = groups_.size() - 1;
    }

    void mark(std::uint32_t weak) {
        std::uint32_t slot = slotOf(weak);
        if (test(bits_, slot) && lastMarked_ != weak)
            shared_[slot / 64] |= std::uint64_t{1} << (slot % 64);
        bits_[slot / 64] |= std::uint64_t{1} << (slot % 64);
        lastMarked_ = weak;
    }

    std::vector<Group> groups_;           // sorted by weak sum, then strong sum
    std::vector<std::uint32_t> weaks_;    // theirs, apart: a search that stays cached
    std::vector<std::uint32_t> members_;  // the blocks of each group, in a row
    std::vector<std::size_t> groupOf_;    // per block of the index
    unsigned shift_;
    std::vector<std::uint64_t> bits_ = std::vector<std::uint64_t>((~0u >> shift_) / 64 + 1, 0);
    std::vector<std::uint64_t> shared_ = std::vector<std::uint64_t>(bits_.size(), 0);
    std::uint32_t lastMarked_ = 0;
    std::size_t remaining_ = 0;
};

// The old file in a buffer that slides along it.
class Window {
public:
    Window(File& file, std::size_t blockSize)
        : file_(file), blockSize_(blockSize), buffer_(kChunk + blockSize, '\0') {}

    // Makes the bytes [at, at + blockSize] readable (one past the block: the byte rolled
    // in) as far as the file has them; false when it lacks a whole block from `at`.
    Result<bool> hold(std::uint64_t at) {
        if (at + blockSize_ + 1 <= end()) return true;
        if (at < end()) {  // keep the bytes from `at` on, at the front
            std::size_t from = static_cast<std::size_t>(at - start_);
            std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(from),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), buffer_.begin());
            filled_ -= from;
        } else {  // a jump past what was read
            if (at > end() && !eof_) {
                if (Status err = file_.seekTo(at); !err.ok()) return err.error();
            }
            filled_ = 0;
        }
        start_ = at;
        while (filled_ < buffer_.size() && !eof_) {
            Result<std::size_t> n = file_.read(buffer_.data() + filled_, buffer_.size() - filled_);
            if (!n.ok()) return n.error();
            if (n.value() == 0) eof_ = true;
            filled_ += n.value();
        }
        return at + blockSize_ <= end();
    }

    // Valid after hold(at) returned true.
    const char* at(std::uint64_t offset) const {
        return buffer_.data() + static_cast<std::size_t>(offset - start_);
    }
    bool has(std::uint64_t offset) const { return offset < end(); }
    // The offsets from which the window can roll on by one byte without a new hold().
    std::uint64_t rollableUntil() const { return end() - blockSize_; }

private:
    static constexpr std::size_t kChunk = std::size_t{4} * 1024 * 1024;
    File& file_;
    std::size_t blockSize_;
    std::string buffer_;
    std::uint64_t start_ = 0;  // file offset of buffer_[0]
    std::size_t filled_ = 0;
    bool eof_ = false;

    std::uint64_t end() const { return start_ + filled_; }
};

// Compares the window at `bytes` with one group; the strong sum is computed once per offset.
class Offset {
public:
    Offset(std::string_view bytes, ScanCost& cost) : bytes_(bytes), cost_(cost) {}
    bool matches(std::uint64_t strong) {
        ++cost_.comparisons;
        if (!summed_) {
            strong_ = strongSum(bytes_);
            summed_ = true;
            ++cost_.strongSums;
        }
        return strong_ == strong;
    }

private:
    std::string_view bytes_;
    ScanCost& cost_;
    bool summed_ = false;
    std::uint64_t strong_ = 0;
};

// The open group at this offset whose blocks hold its bytes, if any: the block after the
// last match first (the old file most likely goes on as the new one does), then the
// groups of the weak sum.
std::size_t groupAt(Candidates& candidates, std::uint32_t weak, std::size_t expected,
                    Offset& offset) {
    std::size_t hint = candidates.groupOfBlock(expected);
    if (hint != Candidates::kNone && candidates.open(hint) && candidates.weak(hint) == weak &&
        offset.matches(candidates.strong(hint)))
        return hint;
    if (!candidates.mayHold(weak)) return Candidates::kNone;
    auto [first, last] = candidates.groupsWith(weak);
    for (std::size_t g = first; g < last; ++g)
        if (g != hint && candidates.open(g) && offset.matches(candidates.strong(g))) return g;
    return Candidates::kNone;
}

}  // namespace

Result<std::vector<std::optional<std::uint64_t>>> findBlocks(const BlockIndex& index, File& old,
                                                             ScanCost* cost) {
    std::vector<std::optional<std::uint64_t>> found(index.blockCount());
    ScanCost unused;
    ScanCost& counted = cost != nullptr ? *cost : unused;
    const std::size_t size = index.blockSize;
    Candidates candidates(index);
    Window window(old, size);
    std::uint64_t pos = 0;
    std::size_t expected = Candidates::kNone;
    std::optional<RollingSum> sum;
    while (!candidates.allFound()) {
        Result<bool> held = window.hold(pos);
        if (!held.ok()) return held.error();
        if (!held.value()) break;
        const char* bytes = window.at(pos);
        if (!sum) sum.emplace(std::string_view(bytes, size));
        Offset offset({bytes, size}, counted);
        std::size_t group = groupAt(candidates, sum->value(), expected, offset);
        if (group != Candidates::kNone) {
            expected = candidates.take(group, pos, found) + std::size_t{1};
            pos += size;
            sum.reset();
            continue;
        }
        expected = Candidates::kNone;  // the old file goes on differently here
        if (!window.has(pos + size)) break;
        // Rolls on through what the window holds while no block may start: almost every
        // offset, so this loop is the scan's speed.
        pos +=
            sum->rollUntil(bytes, static_cast<std::size_t>(window.rollableUntil() - pos),
                           [&candidates](std::uint32_t weak) { return candidates.mayHold(weak); });
    }
    return found;
}

std::vector<Segment> planSegments(const BlockIndex& index,
                                  const std::vector<std::optional<std::uint64_t>>& found,
                                  std::size_t first) {
    std::vector<Segment> plan;
    for (std::size_t i = first; i < index.blockCount(); ++i) {
        Segment next{index.blockOffset(i), index.blockLength(i), found[i]};
        if (!plan.empty()) {
            Segment& last = plan.back();
            bool bothFetched = !last.oldOffset && !next.oldOffset;
            bool contiguousCopy = last.oldOffset && next.oldOffset &&
                                  *last.oldOffset + last.length == *next.oldOffset;
            if (bothFetched || contiguousCopy) {
                last.length += next.length;
                continue;
            }
        }
        plan.push_back(next);
    }
    return plan;
}

}  // namespace launcher
