#include "core/delta/block_match.h"

#include <algorithm>
#include <string>
#include <utility>

namespace launcher {

namespace {

// The weak sums of the index, sorted, behind a bit table that most offsets of the old file
// fail, so that the scan looks up a sum only where one may be.
class WeakTable {
public:
    explicit WeakTable(const BlockIndex& index) : bits_(kBits / 64, 0) {
        for (std::size_t i = 0; i < index.blockCount(); ++i) {
            if (index.blockLength(i) != index.blockSize) continue;
            sums_.emplace_back(index.weak[i], static_cast<std::uint32_t>(i));
            std::uint32_t slot = slotOf(index.weak[i]);
            bits_[slot / 64] |= std::uint64_t{1} << (slot % 64);
        }
        std::sort(sums_.begin(), sums_.end());
    }

    bool mayHold(std::uint32_t weak) const {
        std::uint32_t slot = slotOf(weak);
        return (bits_[slot / 64] >> (slot % 64)) & 1;
    }

    // The blocks with this weak sum.
    auto blocksWith(std::uint32_t weak) const {
        return std::equal_range(sums_.begin(), sums_.end(),
                                std::pair<std::uint32_t, std::uint32_t>{weak, 0},
                                [](const auto& a, const auto& b) { return a.first < b.first; });
    }

private:
    static constexpr std::uint32_t kBits = 1u << 22;
    static std::uint32_t slotOf(std::uint32_t weak) { return (weak * 0x9E3779B1u) >> 10; }

    std::vector<std::uint64_t> bits_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sums_;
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

}  // namespace

Result<std::vector<std::optional<std::uint64_t>>> findBlocks(const BlockIndex& index, File& old) {
    std::vector<std::optional<std::uint64_t>> found(index.blockCount());
    const std::size_t size = index.blockSize;
    WeakTable table(index);
    Window window(old, size);
    std::uint64_t pos = 0;
    std::optional<RollingSum> sum;
    for (;;) {
        Result<bool> held = window.hold(pos);
        if (!held.ok()) return held.error();
        if (!held.value()) break;
        const char* bytes = window.at(pos);
        if (!sum) sum.emplace(std::string_view(bytes, size));
        bool matched = false;
        if (table.mayHold(sum->value())) {
            std::optional<std::uint64_t> strong;
            for (auto [it, end] = table.blocksWith(sum->value()); it != end; ++it) {
                if (found[it->second]) continue;
                if (!strong) strong = strongSum({bytes, size});
                if (*strong == index.strong[it->second]) {
                    found[it->second] = pos;
                    matched = true;
                }
            }
        }
        if (matched) {  // the next block of the old file most likely follows
            pos += size;
            sum.reset();
            continue;
        }
        if (!window.has(pos + size)) break;
        sum->roll(static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[size]));
        ++pos;
    }
    return found;
}

std::vector<Segment> planSegments(const BlockIndex& index,
                                  const std::vector<std::optional<std::uint64_t>>& found) {
    std::vector<Segment> plan;
    for (std::size_t i = 0; i < index.blockCount(); ++i) {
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
