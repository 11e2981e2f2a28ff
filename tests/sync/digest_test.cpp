/*
 * Tests the SHA-256 helpers on byte blocks and files, then the writing of the embedded game
 * executable to disk. Two known digests serve as fixed points; the large file is checked against
 * calculateSHA256(), which the first test has tied to them. Standard output is captured where a
 * test settles what is printed, or that nothing is.
 */
#include "sync/digest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "embedded_resources.h"
#include "shell/launch_game.h"
#include "support/temp_dir.h"
#include "sync/embedded_game.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// The digest of no bytes at all, and below it that of the three bytes "abc".
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Digest, TextOfByteBlocks) {
    EXPECT_EQ(calculateSHA256({}), kEmptyDigest);
    // An array rather than a string literal, whose closing zero byte would be hashed as a fourth.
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
    // Only the exact 64 lower-case digits match: other case, added white space and a lost last
    // digit all fail. The missing file is compared with the digest of empty input, so that absent
    // is not taken for empty.
    const Case cases[] = {
        {"abc.txt", kAbcDigest, true},
        {"abc.txt", upper, false},
        {"abc.txt", " " + kAbcDigest, false},
        {"abc.txt", kAbcDigest + "\n", false},
        {"abc.txt", kAbcDigest.substr(0, 63), false},
        {"empty.bin", kEmptyDigest, true},
        {"missing.bin", kEmptyDigest, false},
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases)
        EXPECT_EQ(checkFileHash(c.path, c.expected), c.match) << c.path << " " << c.expected;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a missing file is silent";
}

TEST_F(FileDigest, LargeFileIsReadInBlocks) {
    // Three full blocks and 17 bytes more, so both whole reads and a short last one count towards
    // the digest.
    std::string big(3 * kHashBlockSize + 17, 'z');
    writeFile("big.bin", big);
    const auto* bytes = reinterpret_cast<const unsigned char*>(big.data());
    EXPECT_TRUE(checkFileHash("big.bin", calculateSHA256({bytes, big.size()})));
}

TEST_F(FileDigest, ReadFailurePrintsOneLine) {
    fs::create_directory("folder");  // opens for reading, but reading fails
    testing::internal::CaptureStdout();
    // The digest of empty input again: a read that fails before the first byte must not pass as an
    // empty file.
    EXPECT_FALSE(checkFileHash("folder", kEmptyDigest));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Ошибка копирования: read folder: Is a directory\n");
}

class ExtractWowExe : public ::testing::Test, public test::TempDirFixture {
protected:
    static std::string embedded() {
        auto data = wowExeData();
        return {reinterpret_cast<const char*>(data.data()), data.size()};
    }
};

TEST_F(ExtractWowExe, WritesTheEmbeddedExecutableRunnable) {
    // Without this an empty resource would equal an empty output file and the test would prove
    // nothing.
    ASSERT_GT(embedded().size(), 0u);
    extractWowExe();
    EXPECT_EQ(readFile(kGameExecutable), embedded());
    struct stat st {};
    ASSERT_EQ(stat(kGameExecutable, &st), 0);
    // The mask drops the file type bits; 0755 lets the owner write and everyone read and run.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(ExtractWowExe, LongerCopyIsCutToTheEmbeddedLength) {
    // Starts from a file 5000 bytes too long: writing over it without truncating would leave a
    // tail of 'x'.
    writeFile(kGameExecutable, std::string(embedded().size() + 5000, 'x'));
    extractWowExe();
    EXPECT_EQ(fs::file_size(kGameExecutable), embedded().size());
    EXPECT_EQ(readFile(kGameExecutable), embedded());
}

TEST_F(ExtractWowExe, PlainFileNamedLikeTheClientFolderStopsItSilently) {
    // A file stands where a folder of that name would go; the call must return without output and
    // leave its contents alone.
    writeFile("WoWClient", "not a folder");
    testing::internal::CaptureStdout();
    extractWowExe();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readFile("WoWClient"), "not a folder");
}

}  // namespace
}  // namespace launcher
