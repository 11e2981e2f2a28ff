#include "core/startup/start_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/selfupdate/handover_mark.h"
#include "platform/environment.h"

namespace launcher {
namespace {

TEST(StartOptions, OnlyAnExactFirstArgumentUpdateSelectsTheHandOver) {
    struct Case {
        std::vector<const char*> args;
        bool handOver;
    };
    // Case and spaces count, and only the argument right after the program's name is looked at.
    // Further arguments change nothing.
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
        EXPECT_EQ(isHandOverStart(static_cast<int>(c.args.size()), c.args.data()), c.handOver)
            << "args: " << c.args.size()
            << " first: " << (c.args.size() > 1 ? c.args[1] : "(none)");
    }
}

TEST(StartOptions, TheHandOverMarkIsTakenFromTheEnvironmentForTheSameVersionOnly) {
    struct Case {
        const char* mark;  // nullptr: none
        bool afterHandOver;
    };
    const Case cases[] = {{nullptr, false}, {"1.0.2", true}, {"1.0.1", false}, {"", false}};
    for (const Case& c : cases) {
        if (c.mark != nullptr) {
            markHandOver(c.mark);
            if (*c.mark == '\0') setEnvironment("MORVEK_LAUNCHER_HANDED_OVER", "");
        }
        const char* argv[] = {"wow_launcher.exe", "--verify"};
        StartOptions options = readStartOptions(2, argv, "1.0.2");
        EXPECT_EQ(options.afterHandOver, c.afterHandOver) << (c.mark ? c.mark : "(none)");
        EXPECT_TRUE(options.verifyAll);
        EXPECT_FALSE(options.takeOver);
        EXPECT_EQ(std::getenv("MORVEK_LAUNCHER_HANDED_OVER"), nullptr)
            << "removed, so the game never sees it";
    }
}

// The second stage takes over the file the first one named, which must be a plain file of
// the launcher's folder: never a path, nor the hand-over file itself.
TEST(StartOptions, TheLauncherFileToTakeOverIsAPlainNameOfTheFolder) {
    struct Case {
        std::vector<const char*> args;
        std::string launcherFile;
    };
    const Case cases[] = {
        {{"x", "update"}, "wow_launcher.exe"},
        {{"x", "update", "wow_launcher"}, "wow_launcher"},
        {{"x", "update", "Лаунчер"}, "Лаунчер"},
        {{"x", "update", "../wow_launcher"}, "wow_launcher.exe"},
        {{"x", "update", "/usr/bin/wow_launcher"}, "wow_launcher.exe"},
        {{"x", "update", "sub\\wow_launcher"}, "wow_launcher.exe"},
        {{"x", "update", ".."}, "wow_launcher.exe"},
        {{"x", "update", ""}, "wow_launcher.exe"},
        {{"x", "update", "wow_launcher.exe.new.exe"}, "wow_launcher.exe"},
        {{"x", "other", "wow_launcher"}, "wow_launcher.exe"},
    };
    for (const Case& c : cases) {
        StartOptions options =
            readStartOptions(static_cast<int>(c.args.size()), c.args.data(), "1");
        EXPECT_EQ(options.launcherFile, c.launcherFile)
            << (c.args.size() > 2 ? c.args[2] : "(none)");
    }
}

}  // namespace
}  // namespace launcher
