/*
 * Checks SHA-256 digests of bytes in memory through calculateSHA256 and of files through
 * checkFileHash, against known hex texts. A file check gives two separate answers: whether the
 * digest matches and whether reading failed. A missing file, or one that is not regular, is a
 * mismatch with an Ok readError; a regular file whose read fails is a mismatch that carries the
 * error too.
 */
#include "core/sync/digest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/error_printer.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::writeFile;

const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Digest, TextOfByteBlocks) {
    EXPECT_EQ(calculateSHA256({}), kEmptyDigest);
    const unsigned char abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(calculateSHA256(abc), kAbcDigest);
}

class FileDigest : public ::testing::Test, public test::TempDirFixture {};

TEST_F(FileDigest, ComparesDigestTextExactly) {
    writeFile("abc.txt", "abc");
    writeFile("empty.bin", "");
    std::string upper = kAbcDigest;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    struct Case {
        std::string path, expected;
        bool match;
    };
    // Text is compared with no trimming or case folding, so an upper-case digest or one cut to 63
    // characters fails. The missing file is paired with the digest of no bytes: taking it for an
    // empty file would show as a match.
    const Case cases[] = {
        {"abc.txt", kAbcDigest, true},
        {"abc.txt", upper, false},
        {"abc.txt", " " + kAbcDigest, false},
        {"abc.txt", kAbcDigest + "\n", false},
        {"abc.txt", kAbcDigest.substr(0, 63), false},
        {"empty.bin", kEmptyDigest, true},
        {"missing.bin", kEmptyDigest, false},
    };
    for (const Case& c : cases) {
        DigestCheck check = checkFileHash(c.path, c.expected);
        EXPECT_EQ(check.matches, c.match) << c.path << " " << c.expected;
        EXPECT_EQ(check.readError, Status::Ok()) << "a missing file is no read failure";
    }
}

TEST_F(FileDigest, LargeFileIsReadInBlocks) {
    // Three full blocks and 17 bytes over: a loop that dropped the short last read, or hashed a
    // whole buffer for it, would give another digest.
    std::string big(3 * kHashBlockSize + 17, 'z');
    writeFile("big.bin", big);
    const auto* bytes = reinterpret_cast<const unsigned char*>(big.data());
    EXPECT_TRUE(checkFileHash("big.bin", calculateSHA256({bytes, big.size()})).matches);
}

#ifndef _WIN32  // POSIX only
TEST_F(FileDigest, ReadFailureIsReported) {
    // A regular file whose first read fails: the process's memory at address 0.
    fs::create_symlink("/proc/self/mem", "mem");
    // Nothing has been hashed when the first read fails, so mistaking the failure for end of file
    // would match the empty digest.
    DigestCheck check = checkFileHash("mem", kEmptyDigest);
    EXPECT_FALSE(check.matches);
    ASSERT_FALSE(check.readError.ok());
    ASSERT_FALSE(check.readError.ok());
    EXPECT_EQ(check.readError.error().text(), "read mem: Input/output error");
}
#endif

#ifndef _WIN32  // POSIX only
TEST_F(FileDigest, OnlyRegularFilesAreReadAndNothingBlocks) {
    // A FIFO nobody writes would block an open for reading forever, /dev/zero would never
    // end, a folder cannot be read: each simply counts as different.
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    fs::create_symlink("/dev/zero", "zero");
    fs::create_directory("folder");
    for (const char* path : {"fifo", "zero", "folder"}) {
        DigestCheck check = checkFileHash(path, kEmptyDigest);
        EXPECT_FALSE(check.matches) << path;
        EXPECT_EQ(check.readError, Status::Ok()) << path;
    }
}
#endif

}  // namespace
}  // namespace launcher
