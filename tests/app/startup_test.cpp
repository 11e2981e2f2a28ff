/*
 * Tests three parts of start-up: choosing the hand-over mode from the command line, sizing the
 * first window, and clearing away what a hand-over leaves on disk. The first two run plain
 * functions over tables of cases. The removal tests share a temporary-directory fixture, write
 * files by relative name, call removeHandOverFile() and then check which files remain or what was
 * printed.
 */
#include "core/startup/start_options.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/selfupdate/handover.h"
#include "platform/output.h"
#include "support/temp_dir.h"
#include "ui/screen_size.h"

namespace launcher {
namespace {

// The word must match in case and spacing and stand right after the program name; arguments behind
// it change nothing.
TEST(StartupArgs, OnlyAnExactFirstArgumentUpdateSelectsTheHandOver) {
    struct Case {
        std::vector<const char*> args;
        bool handOver;
    };
    const Case cases[] = {
        {{"launcher"}, false},
        {{"launcher", "update"}, true},
        {{"launcher", "Update"}, false},
        {{"launcher", "UPDATE"}, false},
        {{"launcher", " update"}, false},
        {{"launcher", "update "}, false},
        {{"launcher", ""}, false},
        {{"launcher", "update", "more", "args"}, true},
        {{"launcher", "other", "update"}, false},
    };
    for (const Case& c : cases) {
        // The array has no closing null pointer, so the function has to go by the count. In the
        // first row that is 1, and there is no args[1] to read.
        EXPECT_EQ(isHandOverStart(static_cast<int>(c.args.size()), c.args.data()), c.handOver)
            << "args: " << c.args.size()
            << " first: " << (c.args.size() > 1 ? c.args[1] : "(none)");
    }
}

TEST(StartupArgs, FirstWindowSizeIsTheFloatProductOfTheScreen) {
    struct Case {
        ScreenSize screen;
        float width, height;
    };
    // The checks below compare exactly. 1536 and 648 are whole numbers, but 1092.8 has no exact
    // float, so the second row repeats the multiplication in floats.
    const Case cases[] = {
        {{1920, 1080}, 1536.0f, 648.0f},
        {{1366, 768}, 1366.0f * 0.8f, 768.0f * 0.6f},
    };
    for (const Case& c : cases) {
        ScreenSize size = firstWindowSize(c.screen);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
    // 32-bit products, not rounded to whole pixels.
    ScreenSize small = firstWindowSize({1366, 768});
    // Floats near 1092.8 lie about 0.0001 apart, so this tolerance allows for their precision yet
    // rejects a size rounded to 1093.
    EXPECT_NEAR(small.width, 1092.8f, 1e-3);
    EXPECT_NEAR(small.height, 460.8f, 1e-3);
}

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
    // Same start and same ending as the work files, but "notes" stands where they have twelve hex
    // digits. A match on prefix and suffix alone would delete it.
    test::writeFile(".wow_launcher.exe.notes.part", "not ours");
    test::writeFile(kHandOverFile, "old build");
    removeHandOverFile();
    for (const char* name : left) EXPECT_FALSE(std::filesystem::exists(name)) << name;
    EXPECT_TRUE(std::filesystem::exists(".wow_launcher.exe.notes.part"));
}

// The counterpart of the silent removal: a missing file is reported on standard output, and the
// whole line is compared, newline included.
TEST_F(HandOverFileRemoval, AbsentFilePrintsOneLine) {
    testing::internal::CaptureStdout();
    removeHandOverFile();
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "failed to remove file: remove wow_launcher.exe.new.exe: No such file or directory\n");
}

}  // namespace
}  // namespace launcher
