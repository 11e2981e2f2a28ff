#include "platform/detached_process.h"
#include "platform/client_install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/launcher_files.h"
#include "support/child_process.h"
#include "support/error_printer.h"
#include "support/stand_in_game.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;

class DetachedStart : public ::testing::Test, public test::StandInGameFixture {};

TEST_F(DetachedStart, ArgumentsWithBlanksArriveWhole) {
    installGame(dir() / "folder with blanks/the game");
    // The path goes in relative and with a "./" inside, yet arg0 is expected absolute and without
    // it: the path is cleaned before it becomes the program's first argument.
    runDetached("folder with blanks/./the game", {"one arg", "update"});
    auto starts = waitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["arg0"], (dir() / "folder with blanks/the game").string());
    EXPECT_EQ(starts[0]["arg1"], "one arg");
    EXPECT_EQ(starts[0]["arg2"], "update");
}

TEST_F(DetachedStart, GameOutlivesTheLauncher) {
    installGame(ClientInstall::besideLauncher().gamePath());
    // Set before the fork, because the forked launcher and the game it starts inherit the
    // environment as it is then.
    setenv("STAND_IN_SLEEP_MS", "600", 1);
    pid_t launcherPid = fork();
    if (launcherPid == 0) {
        runDetached(ClientInstall::besideLauncher().gamePath(), {});
        std::_Exit(0);  // the launcher ends right after the start
    }
    int status = 0;
    waitpid(launcherPid, &status, 0);
    // By now the launcher has ended, so the game already has its own copy of the environment and
    // keeps its sleep.
    unsetenv("STAND_IN_SLEEP_MS");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(test::waitFor(
        [&] { return readFile(log_).find("alive-after-sleep") != std::string::npos; }, 10s));
}

TEST_F(DetachedStart, LauncherWithoutStandardInputStartsChildrenToo) {
    // As the launcher itself runs after a hand-over: started without standard input.
    installGame(ClientInstall::besideLauncher().gamePath());
    pid_t launcherPid = fork();
    if (launcherPid == 0) {
        // The next file opened in this process gets the lowest free number, 0, so the null file
        // itself may land where standard input was.
        close(0);
        runDetached(ClientInstall::besideLauncher().gamePath(), {"update"});
        std::_Exit(0);
    }
    int status = 0;
    waitpid(launcherPid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // A failed start would have ended the launcher with 1, so 0 also says that runDetached
    // returned.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto starts = waitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["stdin"], "closed");
    EXPECT_EQ(starts[0]["stdout"], "null");
    EXPECT_EQ(starts[0]["arg1"], "update");
}

// The hand-over has no window to say it in.
TEST_F(DetachedStart, AFailedStartOfTheHandOverIsFatal) {
    test::writeFile("not_a_program", "just text");  // exists, but cannot be started
    // EXPECT_EXIT runs the call in a child process, so the exit ends only that child; the text is
    // matched against its standard error.
    EXPECT_EXIT(runDetached("not_a_program", {}), testing::ExitedWithCode(1),
                "Failed to start process: ");
    EXPECT_EXIT(runDetached("no_such_program", {}), testing::ExitedWithCode(1),
                "Executable file does not exist: ");
}

// The way a start takes, seen through a recording starter.
TEST_F(DetachedStart, EnvironmentOsChoosesTheWay) {
    test::writeFile("NUL", "");  // lets the Windows way open its null device here
    struct Case {
        const char* os;  // nullptr: unset
        bool windowsWay;
    };
    // Only the exact value counts: lower case or one trailing blank already gives the plain way.
    const Case cases[] = {{nullptr, false},
                          {"", false},
                          {"windows_nt", false},
                          {"Windows_NT ", false},
                          {"Windows_NT", true}};
    for (const Case& c : cases) {
        if (c.os == nullptr) {
            unsetenv("OS");
        } else {
            setenv("OS", c.os, 1);
        }
        // Fresh in each round, so a value here can come only from this round's start.
        std::optional<Command> seenWindows, seenPlain;
        NativeFile plainNull{};
        // The Windows way finds its null file in the command's three handles, the plain way gets
        // it as an argument of its own. Neither function starts anything, so "/abs/game" need not
        // exist.
        ProcessStarter recorder{[&](const Command& cmd) -> Status {
                                    seenWindows = cmd;
                                    return Status::Ok();
                                },
                                [&](const Command& cmd, NativeFile nullFile) -> Status {
                                    seenPlain = cmd;
                                    plainNull = nullFile;
                                    return Status::Ok();
                                }};
        Command cmd{"/abs/game", {"/abs/game", "update"}};
        EXPECT_EQ(startDetachedProcess(cmd, recorder), Status::Ok());
        std::string label = c.os == nullptr ? "(unset)" : c.os;
        ASSERT_EQ(seenWindows.has_value(), c.windowsWay) << label;
        ASSERT_EQ(seenPlain.has_value(), !c.windowsWay) << label;
        if (c.windowsWay) {
            EXPECT_EQ(nullDevicePath(), "NUL");
            EXPECT_EQ(seenWindows->creationFlags, 520u);
            // One open null file serves all three standard streams.
            EXPECT_EQ(seenWindows->stdIn, seenWindows->stdOut);
            EXPECT_EQ(seenWindows->stdOut, seenWindows->stdErr);
            EXPECT_GE(seenWindows->stdIn, 0);
            EXPECT_EQ(seenWindows->argv, (std::vector<std::string>{"/abs/game", "update"}));
        } else {
            EXPECT_EQ(nullDevicePath(), "/dev/null") << label;
            EXPECT_EQ(seenPlain->creationFlags, 0u);
            EXPECT_GE(plainNull, 0);
        }
    }
}

}  // namespace
}  // namespace launcher
