/*
 * Starts real child processes from a client folder laid out in the test's own directory, which is
 * also the working directory, and checks what they received or which error came back. A test
 * plants a file at the game's path, calls launchGame with stdout captured around the call, and
 * compares the printed lines at once. What a child saw is known only from the file it writes, so
 * that part is polled for. The runner test also changes PATH and HOME of the whole process, and
 * launches made afterwards see those values.
 */
#include "core/game/launch_game.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/launcher_files.h"
#include "support/child_process.h"
#include "support/stand_in_game.h"
#include "support/test_build.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;

class Play : public ::testing::Test, public test::StandInGameFixture {};

TEST_F(Play, StartsTheGameDetachedEachTap) {
    installGame(test::gamePath());
    // Descriptors the launcher holds open without close-on-exec, as libcurl's kept-alive
    // connections: the game must not inherit them.
    int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    int fileFd = open(".", O_RDONLY);
    // A number of 3 or more shows that the socket opened and did not land on stdin, stdout or
    // stderr, which the child has anyway. Otherwise the check of inherited descriptors below would
    // prove nothing.
    ASSERT_GE(socketFd, 3);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(launchGame(ClientInstall::besideLauncher()).ok());
    EXPECT_TRUE(launchGame(ClientInstall::besideLauncher()).ok());
    // One line for each call and nothing else: a second tap is not refused while the first game
    // may still be running.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Запускаем игру...\nЗапускаем игру...\n");

    auto starts = waitForStarts(2);
    // Must stop the test here, as the loop below would pass without checking anything if no start
    // were recorded.
    ASSERT_EQ(starts.size(), 2u);
    for (auto& s : starts) {
        EXPECT_EQ(s["arg0"], (dir() / "WoWClient/Wow.exe").string()) << "absolute, cleaned path";
        EXPECT_EQ(s.count("arg1"), 0u);
        EXPECT_EQ(s["cwd"], dir().string())
            << "the launcher's working directory, not the client folder";
        EXPECT_EQ(s["stdin"], "closed");
        EXPECT_EQ(s["stdout"], "null");
        EXPECT_EQ(s["stderr"], "null");
        EXPECT_EQ(s["fds"], "") << "only the three standard files are inherited";
    }
    close(socketFd);
    close(fileFd);
    std::string log = readFile(log_);
    // getpgrp() is this test's own group, which a spawned child keeps unless it is moved to
    // another. One matching entry in the log is enough for this check.
    EXPECT_NE(log.find("pgid=" + std::to_string(getpgrp())), std::string::npos)
        << "stays in our process group";
}

// The launcher stays open whatever keeps the game from starting: the failure comes back
// with its kind, for the window to say, and the log keeps its line.
TEST_F(Play, AFailedStartLeavesTheLauncherOpen) {
    const std::string game = (dir() / "WoWClient/Wow.exe").string();
    struct Case {
        const char* name;
        std::function<void()> plant;
        ErrorCode code;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"missing", [] {}, ErrorCode::NotFound, "Executable file does not exist: " + game},
        {"no program of this system",
         [] {
             // The literal is in two parts because a hex escape takes every hex digit that
             // follows, so "\x7fELF" would read the E as part of the number. The bytes open like
             // an ELF program with no valid header behind them, and the execute permission below
             // lets the start get as far as the format.
             test::writeFile(test::gamePath(),
                             "\x7f"
                             "ELF but cut short");
             fs::permissions(test::gamePath(), fs::perms::owner_all);
         },
         ErrorCode::NotAProgram,
         "Failed to start process: posix_spawn " + game + ": Exec format error"},
        {"not executable",
         [] {
             test::writeFile(test::gamePath(), "just text");
             // Without an execute bit the system refuses before it looks at the content, so the
             // failure is AccessDenied and not NotAProgram.
             fs::permissions(test::gamePath(), fs::perms::owner_read | fs::perms::owner_write);
         },
         ErrorCode::AccessDenied,
         "Failed to start process: posix_spawn " + game + ": Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "missing" case plants nothing, so it relies on the folder being emptied; this also
        // keeps one case's file and permissions from reaching the next.
        fs::remove_all("WoWClient");
        fs::create_directories("WoWClient");
        c.plant();
        testing::internal::CaptureStdout();
        Status started = launchGame(ClientInstall::besideLauncher());
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error().code(), c.code);
        EXPECT_EQ(out, "Запускаем игру...\n" + c.logged + "\n");
    }
}

// On Linux a Windows game ("MZ") starts through the player's command, Wine by default:
// found in PATH, with the prefix and the environment launcher.ini gives, the game's path
// its last argument. A command that is not there is said (RunnerMissing), not a crash.
TEST_F(Play, AWindowsGameStartsThroughWineOrThePlayersCommand) {
    // The length 5 is given because the fourth byte is zero: without it the string would end after
    // "MZ\x90".
    test::writeFile(test::gamePath(), std::string("MZ\x90\0\x03", 5) + "PE");
    const fs::path bin = dir() / "bin";
    fs::create_directories(bin);
    const fs::path record = dir() / "runner.txt";
    // The script records the path it was started by, its arguments and two variables. ">" replaces
    // an earlier record, so the file describes the latest run.
    auto standIn = [&](const std::string& name) {
        test::writeFile(bin / name,
                        "#!/bin/sh\n{ echo \"$0|$*\"; echo \"prefix=$WINEPREFIX\";"
                        " echo \"hud=$DXVK_HUD\"; } > '" +
                            record.string() + "'\n");
        fs::permissions(bin / name, fs::perms::owner_all);
    };
    standIn("wine");
    standIn("umu-run");
    // Copied into a string before PATH is changed, as setenv may invalidate the pointer getenv
    // gave; a std::string must not be built from null either.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    // Gives "~" a known meaning: "~/Games/wow" must come out as home/Games/wow under the test's
    // directory.
    setenv("HOME", (dir() / "home").c_str(), 1);
    const std::string game = (dir() / "WoWClient/Wow.exe").string();
    struct Case {
        const char* name;
        GameSettings settings;
        std::string recorded;  // empty: nothing started
        ErrorCode failure = ErrorCode::Other;
    };
    const std::vector<Case> cases = {
        {"wine from PATH", {}, (bin / "wine").string() + "|" + game + "\nprefix=\nhud=\n"},
        {"a prefix and the environment",
         {.winePrefix = "~/Games/wow", .environment = {{"DXVK_HUD", "fps"}}},
         (bin / "wine").string() + "|" + game + "\nprefix=" + (dir() / "home/Games/wow").string() +
             "\nhud=fps\n"},
        {"the player's command",
         {.command = {"umu-run", "--opt"}},
         (bin / "umu-run").string() + "|--opt " + game + "\nprefix=\nhud=\n"},
        {"a command not installed", {.command = {"proton-nowhere"}}, "", ErrorCode::RunnerMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A record left by the previous case could otherwise pass for this one's.
        fs::remove(record);
        testing::internal::CaptureStdout();
        Status started = launchGame(ClientInstall::besideLauncher(), c.settings);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.recorded.empty()) {
            ASSERT_FALSE(started.ok());
            EXPECT_EQ(started.error().code(), c.failure);
            EXPECT_NE(out.find("Failed to start process: posix_spawnp proton-nowhere: "),
                      std::string::npos)
                << out;
            continue;
        }
        ASSERT_TRUE(started.ok()) << started.error().text();
        // The script runs on after launchGame returns. Comparing the whole content also keeps a
        // half-written record from being accepted.
        EXPECT_TRUE(test::waitFor([&] { return readFile(record) == c.recorded; }, 10s))
            << readFile(record);
    }
    setenv("PATH", (dir() / "nowhere").c_str(), 1);  // no wine at all
    testing::internal::CaptureStdout();
    Status noWine = launchGame(ClientInstall::besideLauncher(), {});
    (void)testing::internal::GetCapturedStdout();
    // Put back before the assertions, because a failed ASSERT leaves the test at once and would
    // skip it.
    setenv("PATH", path.c_str(), 1);
    ASSERT_FALSE(noWine.ok());
    EXPECT_EQ(noWine.error().code(), ErrorCode::RunnerMissing);
}

// The launcher stays open while the player plays: a game that ended is waited for, not
// left a zombie child of it.
TEST_F(Play, AGameThatEndedIsReaped) {
    installGame(test::gamePath());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(launchGame(ClientInstall::besideLauncher()).ok());
    (void)testing::internal::GetCapturedStdout();
    ASSERT_EQ(waitForStarts(1).size(), 1u);
    std::string log = readFile(log_);
    std::size_t at = log.find("start pid=");
    ASSERT_NE(at, std::string::npos);
    // "start pid=" is 10 characters long and the number ends at the next blank. For "start
    // pid=4711 " at position 0, the blank is at 14 and the length is 14 - 10 - 0 = 4.
    std::string pid = log.substr(at + 10, log.find(' ', at + 10) - at - 10);
    // A zombie keeps its /proc entry until its parent waits for it, so the entry vanishes only
    // once the ended game has been reaped.
    EXPECT_TRUE(test::waitFor([&] { return !fs::exists("/proc/" + pid); }, 10s))
        << "the game's process " << pid << " is still there once it ended";
}

}  // namespace
}  // namespace launcher
