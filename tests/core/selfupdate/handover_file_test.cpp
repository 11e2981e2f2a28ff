// The third stage: every start removes a leftover hand-over file and its work files.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/selfupdate/handover.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

class HandOverFileRemoval : public ::testing::Test, public test::TempDirFixture {};

TEST_F(HandOverFileRemoval, LeftoverIsRemovedSilently) {
    test::writeFile(kHandOverFile, "old build");
    testing::internal::CaptureStdout();
    removeHandOverFile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(kHandOverFile));
}

TEST_F(HandOverFileRemoval, WorkFilesOfAnInterruptedHandOverGoToo) {
    // Left by a copy or a download that a killed process never finished; other files stay.
    const char* left[] = {".wow_launcher.exe.0123456789ab.part",
                          ".wow_launcher.exe.new.exe.a1b2c3d4e5f6.part"};
    for (const char* name : left) test::writeFile(name, "half a build");
    test::writeFile(".wow_launcher.exe.notes.part", "not ours");
    test::writeFile(kHandOverFile, "old build");
    removeHandOverFile();
    for (const char* name : left) EXPECT_FALSE(std::filesystem::exists(name)) << name;
    EXPECT_TRUE(std::filesystem::exists(".wow_launcher.exe.notes.part"));
}

TEST_F(HandOverFileRemoval, AbsentFilePrintsNothingButAFailedRemovalDoes) {
    testing::internal::CaptureStdout();
    removeHandOverFile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "an ordinary start";

    // A folder in its place cannot be removed as a file: that failure keeps its line.
    std::filesystem::create_directories(std::string(kHandOverFile) + "/inside");
    testing::internal::CaptureStdout();
    removeHandOverFile();
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "failed to remove file: remove wow_launcher.exe.new.exe: "),
              std::string::npos);
}

}  // namespace
}  // namespace launcher
