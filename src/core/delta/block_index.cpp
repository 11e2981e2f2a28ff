#include "core/delta/block_index.h"

#include <algorithm>
#include <memory>

#include "core/crypto/hex.h"
#include "core/crypto/sha256.h"
#include "core/texts/delta_text.h"

namespace launcher {

namespace {

constexpr std::string_view kMagic = "MVKBLK1\n";
// 8 + 4 + 8 + 32 = 52 bytes, followed by 12 for each block.
constexpr std::size_t kHeader = kMagic.size() + 4 + 8 + 32;
constexpr std::size_t kPerBlock = 4 + 8;

void putLe(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t getLe(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    // The caller makes sure that `at` + `bytes` lies inside the input. Going through unsigned char
    // keeps bytes from 0x80 up from sign-extending over the higher ones.
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])}
                 << (8 * i);
    return value;
}

Error malformed(const std::string& why) {
    return Error(ErrorCode::BadAnswer, delta_text::indexUnreadable(why));
}

}  // namespace

// With 8192-byte blocks, a 20000-byte file has 20000 - 16384 = 3616 bytes in block 2. The block
// must start inside the file, or the subtraction wraps.
std::uint32_t BlockIndex::blockLength(std::size_t block) const {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(blockSize, fileSize - blockOffset(block)));
}

// A 100 MiB file passes the 64 MiB limit but not the next, 256 MiB, so it gets 16 KiB blocks.
std::uint32_t blockSizeFor(std::uint64_t fileSize) {
    std::uint32_t size = 8 * 1024;
    for (std::uint64_t limit = std::uint64_t{64} << 20; fileSize > limit && size < 64 * 1024;
         limit *= 4)
        size *= 2;
    return size;
}

RollingSum::RollingSum(std::string_view window)
    : length_(static_cast<std::uint32_t>(window.size())) {
    // The first byte weighs the window's length and the last weighs 1: bytes 1, 2, 3 give a = 6
    // and b = 3 + 4 + 3 = 10. Overflow in 32 bits is harmless, as only the low 16 are kept.
    std::uint32_t weight = length_;
    for (char c : window) {
        auto byte = static_cast<unsigned char>(c);
        a_ += byte;
        b_ += weight-- * byte;
    }
    a_ &= 0xFFFF;
    b_ &= 0xFFFF;
}

std::uint64_t strongSum(std::string_view block) {
    Sha256 hash;
    hash.update(block);
    std::array<unsigned char, 32> d = hash.finish();
    std::uint64_t value = 0;
    // Packed low byte first, so putLe writes the digest's first 8 bytes in their own order.
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{d[static_cast<std::size_t>(i)]} << (8 * i);
    return value;
}

Result<BlockIndex> makeBlockIndex(File& file) {
    Result<FileInfo> info = file.info();
    if (!info.ok()) return info.error();
    BlockIndex index;
    index.fileSize = info.value().size;
    index.blockSize = blockSizeFor(index.fileSize);
    auto buffer = std::make_unique_for_overwrite<char[]>(index.blockSize);
    Sha256 whole;
    for (std::uint64_t done = 0; done < index.fileSize;) {
        // The count of blocks already summed is the number of the next one, so the length must be
        // taken before the sums are added.
        std::size_t want = index.blockLength(index.blockCount());
        if (Status err = file.readExactly(buffer.get(), want); !err.ok()) return err.error();
        std::string_view block(buffer.get(), want);
        whole.update(block);
        index.weak.push_back(RollingSum(block).value());
        index.strong.push_back(strongSum(block));
        done += want;
    }
    index.digest = whole.finish();
    return index;
}

std::string encodeBlockIndex(const BlockIndex& index) {
    std::string out(kMagic);
    out.reserve(kHeader + kPerBlock * index.blockCount());
    putLe(out, index.blockSize, 4);
    putLe(out, index.fileSize, 8);
    out.append(reinterpret_cast<const char*>(index.digest.data()), index.digest.size());
    for (std::size_t i = 0; i < index.blockCount(); ++i) {
        putLe(out, index.weak[i], 4);
        putLe(out, index.strong[i], 8);
    }
    return out;
}

Result<BlockIndex> decodeBlockIndex(std::string_view bytes, std::string_view digest) {
    if (bytes.size() < kHeader || !bytes.starts_with(kMagic))
        return malformed(delta_text::notAnIndex());
    BlockIndex index;
    index.blockSize = static_cast<std::uint32_t>(getLe(bytes, kMagic.size(), 4));
    index.fileSize = getLe(bytes, kMagic.size() + 4, 8);
    std::copy_n(bytes.data() + kMagic.size() + 12, 32, index.digest.begin());
    if (toHex(index.digest) != digest) return malformed(delta_text::indexOfAnotherFile());
    if (index.blockSize < 512 || index.blockSize > 1024 * 1024)
        return malformed(delta_text::badBlockSize());
    // Rounded up without the sum that a size near 2^64 would wrap.
    std::uint64_t blocks =
        index.fileSize / index.blockSize + (index.fileSize % index.blockSize != 0 ? 1 : 0);
    if ((bytes.size() - kHeader) % kPerBlock != 0 || (bytes.size() - kHeader) / kPerBlock != blocks)
        return malformed(delta_text::badBlockCount());
    index.weak.reserve(blocks);
    index.strong.reserve(blocks);
    for (std::size_t at = kHeader; at < bytes.size(); at += kPerBlock) {
        index.weak.push_back(static_cast<std::uint32_t>(getLe(bytes, at, 4)));
        index.strong.push_back(getLe(bytes, at + 4, 8));
    }
    return index;
}

}  // namespace launcher
