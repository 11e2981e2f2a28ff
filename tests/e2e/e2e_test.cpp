// The whole system: the reference server, and launcher builds pointed at it, in a real X
// server and a temporary folder.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/end_to_end.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

using test::Probe;

// Each case puts files in place, opens the e2e port (through the server, or a silent socket), runs
// a launcher build as a child process and judges it from outside: by its output, its window title
// and the files it leaves. Paths such as "player/..." are relative and name the same folder as
// dir() / "player", so the cases rely on the working directory being dir().
class EndToEnd : public test::EndToEndFixture {
protected:
    // Hides the base method of the same name, hence the qualified call. The port is the one the
    // silent socket below binds too, so one case can't use both.
    void startServer(const std::string& version, const std::string& buildUrl) {
        EndToEndFixture::startServer(test::e2ePort(), test::binaryDir() / "tests/e2e-ca", version,
                                     buildUrl);
    }
    // The xcb platform puts the Qt window on the fixture's own display, where findWindow and click
    // can reach it.
    std::map<std::string, std::string> env() const {
        return {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}, {"STAND_IN_LOG", ""}};
    }
};

TEST_F(EndToEnd, SyncsTheClientThenPlayStartsTheGame) {
    startServer("1.0.1", "");
    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()}, env(),
                                dir() / "player");
    std::optional<Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    expectClientInLine();
    EXPECT_TRUE(fs::exists("player/WoWClient/Wow.exe"));

    // The middle of the button: x = 100 and w = 80 give 140.
    display.click(play->x + play->w / 2, play->y + play->h / 2);
    EXPECT_TRUE(test::waitFor(
        [] { return readFile("player/stand_in_game.log").find("end\n") != std::string::npos; },
        20s))
        << launcher.out();
    EXPECT_NE(launcher.out().find("Запускаем игру..."), std::string::npos);
    EXPECT_NE(readFile("player/launcher.log").find(" Запускаем игру...\n"), std::string::npos)
        << "the log has every line too";

    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
    ASSERT_TRUE(window);
    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
}

// A second start in the folder brings the first window to the front and ends; only one
// launcher stays. With on_start = close, Play then starts the game and ends the launcher.
TEST_F(EndToEnd, ASecondStartShowsTheFirstWindowAndPlayCanCloseIt) {
    startServer("1.0.1", "");
    writeFile("player/launcher.ini", "[game]\non_start = close\n");
    test::ChildProcess first({(test::binaryDir() / "tests/wow_launcher_e2e").string()}, env(),
                             dir() / "player");
    std::optional<Probe> play = waitForPlay(first);
    ASSERT_TRUE(play && play->playEnabled) << first.out() << first.err();

    test::ChildProcess second({(test::binaryDir() / "tests/wow_launcher_e2e").string()}, env(),
                              dir() / "player");
    EXPECT_EQ(second.wait(20s), std::optional<int>(0)) << second.out() << second.err();
    EXPECT_TRUE(waitForLogLine("Лаунчер запущен ещё раз в этой папке: показано это окно"))
        << readFile("player/launcher.log");
    EXPECT_EQ(readFile("player/launcher.log").find("Morvek WoW Launcher " LAUNCHER_TEST_VERSION),
              readFile("player/launcher.log").rfind("Morvek WoW Launcher " LAUNCHER_TEST_VERSION))
        << "the second start wrote nothing to the log";
    EXPECT_FALSE(first.wait(0s)) << "the first stays";

    display.click(play->x + play->w / 2, play->y + play->h / 2);
    EXPECT_EQ(first.wait(20s), std::optional<int>(0)) << first.out();
    EXPECT_TRUE(test::waitFor(
        [] { return readFile("player/stand_in_game.log").find("end\n") != std::string::npos; },
        20s));
}

// A client the player keeps elsewhere, named in launcher.ini: that folder is brought in line
// (what matches stays), Play starts the game there, and ./WoWClient is never made. A system
// folder named instead is refused in the window and the log, and nothing is synced.
TEST_F(EndToEnd, AClientFolderOfThePlayersChoosingIsKeptInLineAndPlayed) {
    startServer("1.0.1", "");
    const fs::path chosen = dir() / "disk2/Мои игры/wow";
    fs::create_directories(chosen);
    fs::copy("server/client", chosen, fs::copy_options::recursive);
    writeFile(chosen / "realmlist.wtf", "set realmlist elsewhere\n");  // the one that differs
    writeFile("player/launcher.ini", "[game]\nclient_folder = \"" + chosen.string() + "\"\n");
    {
        test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()},
                                    env(), dir() / "player");
        std::optional<Probe> play = waitForPlay(launcher);
        ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
        expectClientInLine(chosen);
        EXPECT_TRUE(fs::exists(chosen / "Wow.exe"));
        EXPECT_FALSE(fs::exists("player/WoWClient"));
        EXPECT_NE(launcher.out().find(", скачано 1, "), std::string::npos) << launcher.out();
        display.click(play->x + play->w / 2, play->y + play->h / 2);
        EXPECT_TRUE(test::waitFor(
            [] { return readFile("player/stand_in_game.log").find("end\n") != std::string::npos; },
            20s))
            << launcher.out();
        auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
        ASSERT_TRUE(window);
        display.closeWindow(window->id);
        EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
    }
    writeFile("player/launcher.ini", "[game]\nclient_folder = /usr/lib/wow\n");
    test::ChildProcess refused({(test::binaryDir() / "tests/wow_launcher_e2e").string()}, env(),
                               dir() / "player");
    EXPECT_TRUE(waitForStatus(refused, "в системной папке игре не место: /usr/lib/wow", 20s))
        << refused.out();
    EXPECT_TRUE(waitForLogLine("Папка игры не подходит: /usr/lib/wow: a system folder"));
    EXPECT_FALSE(fs::exists("/usr/lib/wow"));
    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
    ASSERT_TRUE(window);
    display.closeWindow(window->id);
    EXPECT_EQ(refused.wait(10s), std::optional<int>(0));
}

// Keys with the characters a query gives a meaning to arrive whole: the launcher encodes
// them, the server decodes once.
TEST_F(EndToEnd, KeysWithReservedCharactersArriveWhole) {
    for (const char* name : {"amp&x.lua", "hash#x.lua", "pct%41.lua", "pct%x.lua", "plus+x.lua",
                             "semi;x.lua", "sq[x].lua", "eq=x.lua", "space x.lua", "Кириллица.lua"})
        writeFile(fs::path("server/client/Odd") / fs::u8path(name), std::string("-- ") + name);
    startServer("1.0.1", "");
    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()}, env(),
                                dir() / "player");
    std::optional<Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    expectClientInLine();
    EXPECT_EQ(launcher.out().find("Ошибка скачивания"), std::string::npos) << launcher.out();
    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
    ASSERT_TRUE(window);
    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
}

// Whether a process runs the binary at `path` (its /proc entry's exe link).
bool aProcessRuns(const fs::path& path) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::error_code linkError;
        fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
        if (!linkError && fs::equivalent(exe, path, linkError)) return true;
    }
    return false;
}

// The hand-over replaces the file the player runs, under its own name: "wow_launcher.exe",
// or on Linux the binary as the player named it.
TEST_F(EndToEnd, ThreeProcessHandOverToTheServersBuild) {
    fs::path next = test::binaryDir() / "tests/wow_launcher_e2e_next";
    fs::create_directories("server/static/builds");
    fs::copy_file(next, "server/static/builds/wow_launcher.exe");
    startServer("1.0.2", "https://localhost:" + std::to_string(test::e2ePort()) +
                             "/builds/wow_launcher.exe");
    for (const std::string name : {"wow_launcher.exe", "wow_launcher"}) {
        SCOPED_TRACE(name);
        fs::remove_all("player");
        fs::create_directories("player");
        const fs::path own = dir() / "player" / name;
        fs::copy_file(test::binaryDir() / "tests/wow_launcher_e2e", own);
        test::ChildProcess first({own.string()}, env(), dir() / "player");
        EXPECT_EQ(first.wait(30s), std::optional<int>(0)) << first.out() << first.err();

        // The build the server offers now runs from the launcher file and syncs as usual.
        auto window = display.findWindow("Morvek WoW Launcher - v1.0.2", 30s);
        ASSERT_TRUE(window) << first.out() << server->err();
        // Not EXPECT_EQ: its diff of two binaries of megabytes takes gigabytes.
        EXPECT_TRUE(readFile(own) == readFile(next)) << "the new build in the player's own file";
        EXPECT_TRUE(aProcessRuns(own)) << "the new build runs from the player's own file";
        if (name != "wow_launcher.exe") {
            EXPECT_FALSE(fs::exists("player/wow_launcher.exe"));
        }
        EXPECT_TRUE(
            test::waitFor([] { return !fs::exists("player/wow_launcher.exe.new.exe"); }, 10s));
        EXPECT_TRUE(
            test::waitFor([] { return fs::exists("player/WoWClient/realmlist.wtf"); }, 30s));
        display.closeWindow(window->id);
        EXPECT_TRUE(test::waitFor(
            [&] { return !display.findWindow("Morvek WoW Launcher - v1.0.2", 0ms); }, 10s));
    }
}

TEST_F(EndToEnd, ClosingWhileWorkersAreBlockedEndsAtOnce) {
    // A server that takes connections and never answers: both workers hang in the TLS
    // handshake (well within the 30 s connection limit).
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    // Lets bind succeed while connections of an earlier case on this port are still in TIME_WAIT.
    setsockopt(silent, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(test::e2ePort());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Nothing calls accept: the kernel completes connections into the backlog by itself, so the
    // launcher connects and then waits for a TLS reply.
    ASSERT_EQ(listen(silent, 16), 0);

    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()}, env(),
                                dir() / "player");
    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 20s);
    ASSERT_TRUE(window);
    // Gives the workers time to get into the handshake before the window is closed.
    std::this_thread::sleep_for(1s);
    auto closing = std::chrono::steady_clock::now();
    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(5s), std::optional<int>(0));
    // Stricter than the wait above: an exit after 4 s would pass there and fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 3s);
    // Closed only once the launcher has ended; sooner, the reset connections would release the
    // workers and hide a hang.
    close(silent);
}

}  // namespace
}  // namespace launcher
