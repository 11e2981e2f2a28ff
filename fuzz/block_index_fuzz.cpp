// A block index as the server sends it. The digest it must describe is taken from the
// input itself, so that inputs get past that check to the block arithmetic; what decodes
// is planned against an old file that holds none of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/crypto/hex.h"
#include "core/delta/block_index.h"
#include "core/delta/block_match.h"

namespace {

constexpr std::size_t kDigestAt = 8 + 4 + 8;  // after the magic, the block and file sizes

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string digest(64, '0');
    if (size >= kDigestAt + 32)
        digest = launcher::toHex(std::span<const unsigned char>(data + kDigestAt, 32));
    launcher::Result<launcher::BlockIndex> index = launcher::decodeBlockIndex(bytes, digest);
    if (!index.ok()) return 0;
    const launcher::BlockIndex& decoded = index.value();
    if (decoded.weak.size() != decoded.strong.size()) std::abort();
    std::vector<std::optional<std::uint64_t>> found(decoded.blockCount());
    std::uint64_t covered = 0;
    for (const launcher::Segment& s : launcher::planSegments(decoded, found)) covered += s.length;
    if (covered != decoded.fileSize) std::abort();  // the plan is the whole file, no more
    return 0;
}
