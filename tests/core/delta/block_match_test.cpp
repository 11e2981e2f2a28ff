// Finding the blocks of a new file version in an old one, and the index that describes it.
#include "core/delta/block_match.h"

#include <gtest/gtest.h>

#include "core/crypto/hex.h"
#include "support/error_printer.h"
#include "support/launcher_server.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"

namespace launcher {
namespace {

using test::noise;

// The index is made from an open file, so the bytes go to disk first; each call overwrites the
// same name. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value.
BlockIndex indexOf(const std::string& bytes) {
    test::writeFile("indexed", bytes);
    Result<File> file = File::openRead("indexed");
    EXPECT_TRUE(file.ok());
    Result<BlockIndex> index = makeBlockIndex(file.value());
    EXPECT_TRUE(index.ok());
    return index.value();
}

// The new version rebuilt from the plan: copies from `old`, fetched bytes from `fresh`;
// and how many bytes had to be fetched.
std::pair<std::string, std::uint64_t> rebuild(const std::string& fresh, const std::string& old,
                                              ScanCost* cost = nullptr) {
    BlockIndex index = indexOf(fresh);
    test::writeFile("old", old);
    Result<File> file = File::openRead("old");
    EXPECT_TRUE(file.ok());
    auto found = findBlocks(index, file.value(), cost);
    EXPECT_TRUE(found.ok());
    std::string built;
    std::uint64_t fetched = 0;
    for (const Segment& s : planSegments(index, found.value())) {
        // Each segment must begin where the rebuilt text ends, which rules out gaps, overlaps and
        // a wrong order.
        EXPECT_EQ(s.offset, built.size()) << "segments in order, without gaps";
        if (s.oldOffset) {
            // Copied bytes are taken from the old text, not the new one, so a falsely matched
            // block shows up when the caller compares the result.
            built += old.substr(*s.oldOffset, s.length);
        } else {
            built += fresh.substr(s.offset, s.length);
            fetched += s.length;
        }
    }
    return {built, fetched};
}

class BlockMatch : public ::testing::Test, public test::TempDirFixture {};

TEST_F(BlockMatch, TheOldVersionsBlocksAreFoundWhereverTheyMoved) {
    // 5 MiB is 640 full blocks, and the 777 bytes left over make block 641.
    const std::size_t kSize = std::size_t{5} * 1024 * 1024 + 777;  // 8 KiB blocks, a short last one
    const std::string fresh = noise(kSize, 1);
    std::string changed = fresh;
    // The flipped bytes lie at 100000, 700000 and so on up to 4900000: nine places, so at most
    // nine blocks are spoilt. The limit of ten blocks below leaves room for the short last one.
    for (std::size_t at = 100000; at < kSize; at += 600000) changed[at] ^= 0x5A;
    struct Case {
        const char* name;
        std::string old;
        std::uint64_t mostFetched;  // bytes
    };
    const std::uint64_t kBlock = 8192;
    // Each limit is the data the old file really lacks plus a few blocks that straddle an edge.
    // For the deleted stretch, 3000000 / 8192 is about 366.2, so one block of the new file spans
    // the cut and cannot be found whole in the old file.
    const Case cases[] = {
        {"the same", fresh, kBlock},
        {"a stretch inserted in the new one", fresh.substr(0, 2000000) + fresh.substr(2100000),
         100000 + 3 * kBlock},
        {"a stretch deleted from the new one",
         fresh.substr(0, 3000000) + noise(50000, 2) + fresh.substr(3000000), 3 * kBlock},
        {"scattered bytes changed", changed, 10 * kBlock},
        {"halves swapped", fresh.substr(kSize / 2) + fresh.substr(0, kSize / 2), 4 * kBlock},
        {"cut short", fresh.substr(0, kSize * 6 / 10), kSize * 4 / 10 + 2 * kBlock},
        {"all different", noise(kSize, 3), kSize},
        {"empty", "", kSize},
    };
    for (const Case& c : cases) {
        auto [built, fetched] = rebuild(fresh, c.old);
        // Compared inside EXPECT_TRUE so that a failure prints the case's name and not megabytes
        // of noise.
        EXPECT_TRUE(built == fresh) << c.name;
        EXPECT_LE(fetched, c.mostFetched) << c.name;
    }
}

// Zeros, padding and repeated patterns make many equal blocks; the scan must not compare
// each of them at every offset of the old file (that was quadratic: minutes for 32 MiB).
TEST_F(BlockMatch, RepetitiveContentCostsNoMoreComparisonsThanBlocks) {
    const std::size_t kSize = std::size_t{8} * 1024 * 1024;  // 1024 blocks of 8 KiB
    // 8192 and 1000 share the factor 8, so blocks can start at 1000 / 8 = 125 different places in
    // the period. The 1024 blocks therefore repeat each kind about eight times.
    std::string pattern;
    while (pattern.size() < kSize) pattern += noise(1000, 6);  // period 1000: 125 kinds of block
    pattern.resize(kSize);
    const std::string zeros(kSize, '\0');
    // 2 MiB of noise, 4 MiB of zeros, 2 MiB of noise. One case puts 5000 bytes before it, which is
    // no multiple of 8192, so its blocks must be found off the block grid.
    const std::string mixed =
        noise(kSize / 4, 7) + std::string(kSize / 2, '\0') + noise(kSize / 4, 8);
    struct Case {
        const char* name;
        std::string fresh;
        std::string old;
        std::uint64_t mostFetched;
    };
    // The size is a whole number of blocks, so there is no short last block and some rows can
    // demand that nothing is fetched. With half as many zeros in the old file, one old block can
    // serve many new ones.
    const Case cases[] = {
        {"zeros in both", zeros, zeros, 0},
        {"zeros, the old one shorter", zeros, zeros.substr(0, kSize / 2), 0},
        {"a repeated pattern, shifted", pattern, pattern.substr(377), 8192},
        {"a zero run between data, moved", mixed, noise(5000, 9) + mixed, 0},
        {"zeros new, data old", zeros, noise(kSize, 10), kSize},
        {"data new, zeros old", noise(kSize, 11), zeros, kSize},
    };
    for (const Case& c : cases) {
        ScanCost cost;
        auto [built, fetched] = rebuild(c.fresh, c.old, &cost);
        EXPECT_TRUE(built == c.fresh) << c.name;
        EXPECT_LE(fetched, c.mostFetched) << c.name;
        const std::uint64_t blocks = kSize / 8192;
        // 1024 blocks allow 2064 comparisons, while an old file of 8 MiB has over eight million
        // offsets. A scan that compared blocks at every offset would far exceed this.
        EXPECT_LE(cost.comparisons, 2 * blocks + 16) << c.name;
        EXPECT_LE(cost.strongSums, 2 * blocks + 16) << c.name;
    }
}

TEST_F(BlockMatch, AnIndexIsReadOnlyWhenWholeAndForTheListedVersion) {
    const std::string fresh = noise(100000, 4);
    BlockIndex index = indexOf(fresh);
    EXPECT_EQ(index.blockSize, 8192u);
    // 100000 / 8192 is about 12.2: twelve full blocks and a last one of 1696 bytes.
    EXPECT_EQ(index.blockCount(), 13u);
    std::string encoded = encodeBlockIndex(index);
    std::string digest = test::sha256Hex(fresh);
    Result<BlockIndex> decoded = decodeBlockIndex(encoded, digest);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
    EXPECT_EQ(decoded.value().weak, index.weak);
    EXPECT_EQ(decoded.value().strong, index.strong);

    struct Case {
        const char* name;
        std::string bytes;
        std::string digest;
    };
    // The first row pairs good bytes with a foreign digest. The others carry the right digest, so
    // their refusal must come from the bytes themselves.
    const Case refused[] = {
        {"for another version", encoded, test::sha256Hex("other")},
        {"cut short", encoded.substr(0, encoded.size() - 5), digest},
        {"a block too many", encoded + std::string(12, 'x'), digest},
        {"not an index", "<html>not found</html>", digest},
        {"empty", "", digest},
        {"a size so large its block count wraps to none",
         [&] {
             // Rounding up by adding 8191 to the largest 64-bit size wraps to 8190, and 8190 /
             // 8192 is 0. The two emptied lists would agree with that count, so the decoder has to
             // refuse the size itself.
             BlockIndex huge = index;
             huge.fileSize = ~std::uint64_t{0};
             huge.weak.clear();
             huge.strong.clear();
             return encodeBlockIndex(huge);
         }(),
         digest},
    };
    for (const Case& c : refused) EXPECT_FALSE(decodeBlockIndex(c.bytes, c.digest).ok()) << c.name;
}

TEST(BlockSize, GrowsWithTheFileUpTo64KiB) {
    // The pairs sit on both sides of a step: exactly 64 MiB still has 8 KiB blocks, one byte more
    // has 16 KiB. The last row, 16 GiB, shows that the size stops growing at 64 KiB.
    const std::pair<std::uint64_t, std::uint32_t> cases[] = {
        {0, 8192},           {64u << 20, 8192},   {(64u << 20) + 1, 16384},  {256u << 20, 16384},
        {300u << 20, 32768}, {1ull << 30, 32768}, {(1ull << 30) + 1, 65536}, {1ull << 34, 65536}};
    for (auto [size, block] : cases) EXPECT_EQ(blockSizeFor(size), block) << size;
}

TEST(RollingSum, RollingGivesTheSumOfTheWindowItReaches) {
    const std::string bytes = noise(5000, 5);
    const std::size_t kWindow = 1024;
    // One sum is carried through the whole loop, so an error in a single step would also spoil the
    // positions after it.
    RollingSum sum(std::string_view(bytes).substr(0, kWindow));
    for (std::size_t at = 1; at + kWindow <= bytes.size(); ++at) {
        // The byte that leaves comes first, then the one that enters. At position 1 byte 0 goes
        // out and byte 1024 comes in, and the sum must equal one computed afresh over bytes 1 to
        // 1024.
        sum.roll(static_cast<unsigned char>(bytes[at - 1]),
                 static_cast<unsigned char>(bytes[at + kWindow - 1]));
        ASSERT_EQ(sum.value(), RollingSum(std::string_view(bytes).substr(at, kWindow)).value())
            << at;
    }
}

}  // namespace
}  // namespace launcher
