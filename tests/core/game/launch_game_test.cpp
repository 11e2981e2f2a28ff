#include "core/game/launch_game.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/launcher_files.h"
#include "support/stand_in_game.h"

namespace launcher {
namespace {

using test::readFile;

class Play : public ::testing::Test, public test::StandInGameFixture {};

TEST_F(Play, StartsTheGameDetachedEachTap) {
    installGame(kGameExecutable);
    // Descriptors the launcher holds open without close-on-exec, as libcurl's kept-alive
    // connections: the game must not inherit them.
    int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    int fileFd = open(".", O_RDONLY);
    // A descriptor below 3 would be one of the standard files, which the game gets anyway, so the
    // leak check would prove nothing.
    ASSERT_GE(socketFd, 3);
    testing::internal::CaptureStdout();
    launchGame();
    launchGame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Запускаем игру...\nЗапускаем игру...\n");

    auto starts = waitForStarts(2);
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
    // The process group is looked up in the raw log, where one matching start is enough.
    EXPECT_NE(log.find("pgid=" + std::to_string(getpgrp())), std::string::npos)
        << "stays in our process group";
}

TEST_F(Play, MissingExecutableIsFatal) {
    std::string expected = (dir() / "WoWClient/Wow.exe").string();
    // EXPECT_EXIT runs the call in a child process and matches its stderr, so the exit does not
    // end the test run.
    EXPECT_EXIT(
        launchGame(), testing::ExitedWithCode(1),
        "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Executable file does not exist: " +
            expected + "\n$");
}

}  // namespace
}  // namespace launcher
