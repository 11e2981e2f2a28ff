/*
 * Checks how the game executable carried in the build is put into the client folder beside the
 * launcher. Each test prepares what stands at the target path, runs the extraction, then compares
 * the returned status with the bytes on disk. Success must leave exactly the embedded bytes; a
 * failure must leave what was there before untouched.
 */
#include "core/sync/embedded_game.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "platform/launcher_files.h"
#include "support/error_printer.h"
#include "support/temp_dir.h"
#include "support/test_build.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

class ExtractWowExe : public ::testing::Test, public test::TempDirFixture {
protected:
    static std::string embedded() { return test::testGameBytes(); }
    static Status extract() {
        return extractWowExe(ClientInstall::besideLauncher(), test::testBuild().gameExe);
    }
};

#ifndef _WIN32  // POSIX only
TEST_F(ExtractWowExe, WritesTheEmbeddedExecutableRunnable) {
    // With no embedded bytes, an empty file would pass the comparison below.
    ASSERT_GT(embedded().size(), 0u);
    EXPECT_EQ(extract(), Status::Ok());
    EXPECT_EQ(readFile(test::gamePath()), embedded());
    struct stat st {};
    ASSERT_EQ(stat(test::gamePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}
#endif

TEST_F(ExtractWowExe, LongerCopyIsCutToTheEmbeddedLength) {
    // Overwriting in place without truncating would leave the last 5000 'x' bytes behind.
    writeFile(test::gamePath(), std::string(embedded().size() + 5000, 'x'));
    EXPECT_EQ(extract(), Status::Ok());
    EXPECT_EQ(fs::file_size(test::gamePath()), embedded().size());
    EXPECT_EQ(readFile(test::gamePath()), embedded());
}

#ifndef _WIN32  // POSIX only
TEST_F(ExtractWowExe, AFullDiskLeavesTheOldExecutableWhole) {
    std::string old(embedded().size() + 1000, 'o');
    writeFile(test::gamePath(), old);
    Status err;
    {
        // Half the embedded game fits, whatever size the build's flags gave it.
        test::FileSizeLimit full(embedded().size() / 2);
        // The status outlives the block, so the size limit is gone before the checks run.
        err = extract();
    }
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(readFile(test::gamePath()), old) << "the old game still starts";
    // The one entry counted is the old executable itself.
    EXPECT_EQ(std::distance(fs::directory_iterator("WoWClient"), fs::directory_iterator()), 1)
        << "no work file left";
}
#endif

#ifndef _WIN32  // POSIX only
TEST_F(ExtractWowExe, ALinkIsReplacedAndAReadOnlyCopyLeftAlone) {
    writeFile("elsewhere/other.exe", "another program");
    fs::create_directories("WoWClient");
    // A relative link target would be resolved from WoWClient, not from the working folder.
    fs::create_symlink(fs::absolute("elsewhere/other.exe"), test::gamePath());
    EXPECT_EQ(extract(), Status::Ok());
    EXPECT_EQ(readFile("elsewhere/other.exe"), "another program");
    EXPECT_EQ(readFile(test::gamePath()), embedded());

    fs::remove(test::gamePath());
    writeFile(test::gamePath(), "the player's own copy");
    // A rename over a file needs write permission on its folder, not on the file, so mode 0444
    // alone would not prevent replacement.
    ASSERT_EQ(chmod(test::gamePath().c_str(), 0444), 0);
    EXPECT_FALSE(extract().ok());
    EXPECT_EQ(readFile(test::gamePath()), "the player's own copy");
}
#endif

TEST_F(ExtractWowExe, PlainFileNamedLikeTheClientFolderStopsItSilently) {
    writeFile("WoWClient", "not a folder");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(extract().ok());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readFile("WoWClient"), "not a folder");
}

}  // namespace
}  // namespace launcher
