// The Windows launcher, the real wow_launcher.exe, under Wine in a real X server, against
// the reference server on this machine. Run from the Windows build's tests, which say
// where the .exe files are (LAUNCHER_WINDOWS_BUILD_DIR) and how to start them
// (LAUNCHER_WINE_RUN, in the prefix WINEPREFIX).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "support/end_to_end.h"
#include "support/error_printer.h"
#include "support/launcher_server.h"
#include "support/open_watch.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

const int kPort = test::wineE2ePort();

std::string fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// What the stand-in game recorded, its Windows line ends made plain.
std::string gameLog() {
    std::string log = readFile("player/stand_in_game.log");
    std::erase(log, '\r');
    return log;
}

class WineEndToEnd : public test::EndToEndFixture {
protected:
    void SetUp() override {
        ASSERT_FALSE(windowsBuild.empty() || wineRun.empty() || prefix.empty())
            << "run from the Windows build's tests (ctest --preset windows-cross)";
        EndToEndFixture::SetUp();
    }

    void TearDown() override {
        // Every Wine process of the prefix: launchers, games, hung children.
        std::string kill = "WINEPREFIX='" + prefix + "' /usr/lib/wine/wineserver -k 2>/dev/null";
        (void)!std::system(kill.c_str());
    }

    void startServer(const std::string& version, const std::string& buildUrl) {
        EndToEndFixture::startServer(kPort, test::binaryDir() / "tests/e2e-ca", version, buildUrl);
    }

    fs::path exe(const std::string& variant) const {
        return windowsBuild / "tests" / ("wow_launcher_e2e_" + variant + ".exe");
    }

    // The launcher as a player starts it: "wow_launcher.exe" in its own folder.
    test::ChildProcess startLauncher(const std::string& variant,
                                     const std::string& winePrefix = "") {
        test::placeProgram(exe(variant), "player/wow_launcher.exe");
        return test::ChildProcess({wineRun, "wow_launcher.exe"}, env(winePrefix), dir() / "player");
    }

    std::map<std::string, std::string> env(const std::string& winePrefix = "") const {
        return {{"DISPLAY", display.name()},
                {"WINEPREFIX", winePrefix.empty() ? prefix : winePrefix},
                {"STAND_IN_LOG", ""}};
    }

    // Holds `file` (relative to the player's folder) as the running game or a virus
    // scanner does, until letGo(); returns once it is held.
    std::unique_ptr<test::ChildProcess> hold(const std::string& file) {
        fs::remove("player/let-go");
        auto holder = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{wineRun, (windowsBuild / "tests/hold_file.exe").string(), file,
                                     "let-go"},
            env(), dir() / "player");
        EXPECT_TRUE(
            test::waitFor([&] { return holder->out().find("held") != std::string::npos; }, 30s))
            << holder->out() << holder->err();
        return holder;
    }
    void letGo() { test::writeFile("player/let-go", ""); }

    // Downloads the server has answered so far.
    std::size_t downloadsServed() const {
        std::string log = server->err();
        std::size_t n = 0;
        for (std::size_t at = log.find("GET /api/launcher/download 200"); at != std::string::npos;
             at = log.find("GET /api/launcher/download 200", at + 1))
            ++n;
        return n;
    }

    void closeLauncher(test::ChildProcess& launcher) {
        auto window = display.findWindow(title, 5s);
        ASSERT_TRUE(window);
        display.closeWindow(window->id);
        EXPECT_EQ(launcher.wait(20s), std::optional<int>(0));
    }

    test::Probe lastProbeOf(const test::ChildProcess& launcher) const {
        return test::lastProbe(launcher.out()).value_or(test::Probe{});
    }

    // A Wine prefix of its own at `dpi` (what the other tests see must not change), made
    // and settled; the path.
    fs::path prefixAtDpi(int dpi) {
        fs::path own = dir() / ("wine-prefix-" + std::to_string(dpi));
        std::string init =
            "WINEPREFIX='" + own.string() + "' '" + wineRun + "' --init >/dev/null 2>&1";
        EXPECT_EQ(std::system(init.c_str()), 0);
        test::ChildProcess set({wineRun, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                                "LogPixels", "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                               {{"WINEPREFIX", own.string()}});
        EXPECT_EQ(set.wait(60s), std::optional<int>(0)) << set.out() << set.err();
        std::string settle = "WINEPREFIX='" + own.string() + "' /usr/lib/wine/wineserver -w";
        (void)!std::system(settle.c_str());
        return own;
    }
    void endPrefix(const fs::path& own) {
        std::string kill =
            "WINEPREFIX='" + own.string() + "' /usr/lib/wine/wineserver -k 2>/dev/null";
        (void)!std::system(kill.c_str());
    }

    void keepScreenshot(const char* name) {
        fs::path artifacts = windowsBuild / "test-artifacts";
        fs::create_directories(artifacts);
        EXPECT_TRUE(display.screenshot(artifacts / name));
    }

    const fs::path windowsBuild = fromEnvironment("LAUNCHER_WINDOWS_BUILD_DIR");
    const std::string wineRun = fromEnvironment("LAUNCHER_WINE_RUN");
    const std::string prefix = fromEnvironment("WINEPREFIX");
    const std::string title = "Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION;
};

TEST_F(WineEndToEnd, SyncsThenPlayStartsTheGameAndEveryLineIsLogged) {
    startServer(LAUNCHER_TEST_VERSION, "");
    test::ChildProcess launcher = startLauncher("current");
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    expectClientInLine();
    EXPECT_EQ(readFile("player/WoWClient/Wow.exe"),
              readFile(windowsBuild / "resources/stand_in_game.exe"))
        << "the embedded Windows stand-in";
    keepScreenshot("wine_news_layout.png");

    display.click(play->x + play->w / 2, play->y + play->h / 2);
    ASSERT_TRUE(test::waitFor([] { return gameLog().find("end\n") != std::string::npos; }, 30s))
        << launcher.out() << launcher.err();
    std::string game = gameLog();
    EXPECT_NE(game.find("\\player\\WoWClient\\Wow.exe\n"), std::string::npos)
        << "started by its absolute Windows path: " << game;
    EXPECT_TRUE(std::regex_search(game, std::regex("cwd=[A-Z]:\\\\.*\\\\player\n")))
        << "in the launcher's folder: " << game;
    EXPECT_EQ(launcher.wait(0ms), std::nullopt) << "the launcher stays open";

    // A second start in the folder shows the first window and ends.
    test::ChildProcess second({wineRun, "wow_launcher.exe"}, env(), dir() / "player");
    EXPECT_EQ(second.wait(30s), std::optional<int>(0)) << second.out() << second.err();
    EXPECT_TRUE(waitForLogLine("Лаунчер запущен ещё раз в этой папке: показано это окно"))
        << readFile("player/launcher.log");
    EXPECT_EQ(launcher.wait(0ms), std::nullopt) << "the first stays";

    auto window = display.findWindow(title, 5s);
    ASSERT_TRUE(window);
    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(20s), std::optional<int>(0));

    std::string log = readFile("player/launcher.log");
    const char* stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
    EXPECT_TRUE(std::regex_search(
        log,
        std::regex(std::string("^") + stamp +
                   "Morvek WoW Launcher " LAUNCHER_TEST_VERSION
                   " \\(сборка для разработки\\), сервер https://localhost:" +
                   std::to_string(kPort) + ", Windows [^\n]+, папка [A-Z]:\\\\[^\n]*player\n")))
        << "the first line says which build (one for development), server, system and folder: "
        << log;
    for (const std::string line :
         {"Wow.exe отсутствует или поврежден, извлекаем...", "Запускаем игру..."}) {
        EXPECT_TRUE(std::regex_search(log, std::regex(stamp + std::string(line)))) << line << "\n"
                                                                                   << log;
        EXPECT_NE(launcher.out().find(line + "\n"), std::string::npos) << "and on standard output";
    }
}

// launcher.ini's [game] on_start = close: Play starts the game and the launcher ends.
TEST_F(WineEndToEnd, WhenAskedTheLauncherClosesOnceTheGameStarted) {
    startServer(LAUNCHER_TEST_VERSION, "");
    writeFile("player/launcher.ini", "[game]\r\non_start = close\r\n");
    test::ChildProcess launcher = startLauncher("current");
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    display.click(play->x + play->w / 2, play->y + play->h / 2);
    EXPECT_EQ(launcher.wait(30s), std::optional<int>(0)) << launcher.out();
    EXPECT_TRUE(test::waitFor([] { return gameLog().find("end\n") != std::string::npos; }, 30s))
        << "the game started before the launcher ended";
}

// A client folder of the player's choosing, named in launcher.ini as Windows names it: kept
// in line there (what matches stays), the game started from it; the Windows folder refused.
TEST_F(WineEndToEnd, AChosenClientFolderIsKeptInLineAndTheWindowsFolderRefused) {
    startServer(LAUNCHER_TEST_VERSION, "");
    const fs::path chosen = dir() / "disk2/Мои игры/wow";
    fs::create_directories(chosen);
    fs::copy("server/client", chosen, fs::copy_options::recursive);
    writeFile(chosen / "realmlist.wtf", "set realmlist elsewhere\n");  // the one that differs
    std::string windowsPath = "Z:" + chosen.string();
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    writeFile("player/launcher.ini", "[game]\r\nclient_folder = " + windowsPath + "\r\n");
    {
        test::ChildProcess launcher = startLauncher("current");
        std::optional<test::Probe> play = waitForPlay(launcher);
        ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
        expectClientInLine(chosen);
        EXPECT_TRUE(fs::exists(chosen / "Wow.exe"));
        EXPECT_FALSE(fs::exists("player/WoWClient"));
        EXPECT_EQ(downloadsServed(), 1u) << "only the file that differs";
        display.click(play->x + play->w / 2, play->y + play->h / 2);
        EXPECT_TRUE(test::waitFor([] { return gameLog().find("end\n") != std::string::npos; }, 30s))
            << launcher.out();
        closeLauncher(launcher);
    }
    writeFile("player/launcher.ini", "[game]\r\nclient_folder = C:\\windows\\wow\r\n");
    test::ChildProcess refused = startLauncher("current");
    EXPECT_TRUE(waitForStatus(refused, "в системной папке игре не место: C:\\windows\\wow", 60s))
        << refused.out();
    closeLauncher(refused);
}

// The player's controls under Wine: a cap from launcher.ini, Pause and Continue beside the
// bar, and the settings dialog (screenshots in test-artifacts/).
TEST_F(WineEndToEnd, TheCapPauseAndTheSettingsDialogWork) {
    startServer(LAUNCHER_TEST_VERSION, "");
    writeFile("player/launcher.ini", "[download]\nspeed_limit_kb=512\n");  // time to act
    test::ChildProcess launcher = startLauncher("current");
    std::optional<test::Probe> probe;
    ASSERT_TRUE(test::waitFor(
        [&] {
            probe = test::lastProbe(launcher.out());
            return probe && probe->news && probe->pause && probe->progress > 0;
        },
        90s))
        << launcher.out() << launcher.err();
    display.click(probe->pause->first, probe->pause->second);
    ASSERT_TRUE(waitForStatus(launcher, "загрузка приостановлена", 30s)) << launcher.out();
    keepScreenshot("wine_paused.png");
    probe = test::lastProbe(launcher.out());
    ASSERT_TRUE(probe && probe->resume && !probe->playEnabled) << launcher.out();
    display.click(probe->resume->first, probe->resume->second);

    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled && play->settings) << launcher.out() << launcher.err();
    expectClientInLine();
    EXPECT_NE(readFile("player/launcher.log").find("ограничение скорости: 512 КБ/с"),
              std::string::npos);
    display.click(play->settings->first, play->settings->second);
    auto dialog = display.findWindow("Настройки", 30s);
    ASSERT_TRUE(dialog) << launcher.out() << launcher.err();
    std::this_thread::sleep_for(1s);  // drawn
    keepScreenshot("wine_settings.png");
    EXPECT_GT(dialog->width, 200);
    EXPECT_GT(dialog->height, 100);
    display.closeWindow(dialog->id);
    EXPECT_TRUE(test::waitFor([&] { return !display.findWindow("Настройки", 0ms); }, 10s))
        << "the dialog closes as a window does";
    closeLauncher(launcher);
}

TEST_F(WineEndToEnd, ThreeProcessHandOverToTheServersBuild) {
    fs::create_directories("server/static/builds");
    fs::copy_file(exe("next"), "server/static/builds/wow_launcher.exe");
    startServer("1.0.2", "https://localhost:" + std::to_string(kPort) + "/builds/wow_launcher.exe");

    test::ChildProcess first = startLauncher("current");
    EXPECT_EQ(first.wait(60s), std::optional<int>(0)) << first.out() << first.err();
    auto window = display.findWindow("Morvek WoW Launcher - v1.0.2", 60s);
    ASSERT_TRUE(window) << first.out() << server->err();
    EXPECT_EQ(readFile("player/wow_launcher.exe"), readFile(exe("next")));
    EXPECT_TRUE(test::waitFor([] { return fs::exists("player/WoWClient/realmlist.wtf"); }, 60s));
    EXPECT_TRUE(test::waitFor([] { return !fs::exists("player/wow_launcher.exe.new.exe"); }, 20s));
    display.closeWindow(window->id);
}

// The running game or a scanner holds a client file for a while (let go within the
// build's tries, 4 s in the test builds): it is replaced once they let go, in the same run,
// before Play is enabled, and nothing is reported.
TEST_F(WineEndToEnd, AClientFileHeldForAWhileIsReplacedInTheSameRun) {
    test::writeFile("player/WoWClient/realmlist.wtf", "set realmlist old.example.org\n");
    startServer(LAUNCHER_TEST_VERSION, "");
    auto holder = hold("WoWClient\\realmlist.wtf");
    test::ChildProcess launcher = startLauncher("current");
    // Every file fetched: the held one waits for its place.
    ASSERT_TRUE(test::waitFor([&] { return downloadsServed() == 4u; }, 90s)) << launcher.out();
    std::this_thread::sleep_for(1500ms);
    letGo();
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    EXPECT_EQ(holder->wait(10s), std::optional<int>(0)) << "Play waited for the file";
    expectClientInLine();
    EXPECT_EQ(launcher.out().find("Ошибка скачивания"), std::string::npos) << launcher.out();
    closeLauncher(launcher);
}

// Held for longer than the install's own tries: the player's file stays whole, the window
// says which file is held and keeps Play disabled, and once it is let go the same run
// installs the kept download without fetching it again.
TEST_F(WineEndToEnd, AClientFileHeldLongerIsShownAndInstalledOnceLetGo) {
    const std::string old = "set realmlist old.example.org\n";
    test::writeFile("player/WoWClient/realmlist.wtf", old);
    startServer(LAUNCHER_TEST_VERSION, "");
    auto holder = hold("WoWClient\\realmlist.wtf");
    test::ChildProcess launcher = startLauncher("current");
    std::optional<test::Probe> held =
        waitForStatus(launcher, "файл realmlist.wtf занят другой программой", 90s);
    ASSERT_TRUE(held) << launcher.out() << launcher.err();
    EXPECT_FALSE(held->playEnabled);
    EXPECT_LT(held->progress, 1'000'000);
    keepScreenshot("wine_file_held.png");
    EXPECT_EQ(readFile("player/WoWClient/realmlist.wtf"), old);
    EXPECT_TRUE(test::waitFor(
        [&] {
            return std::regex_search(
                launcher.out(), std::regex("Ошибка скачивания realmlist.wtf: ошибка создания файла "
                                           "WoWClient\\\\realmlist.wtf: rename [^\n]+\n"));
        },
        60s))
        << "past its tries, the line says why: " << launcher.out();
    EXPECT_FALSE(lastProbeOf(launcher).playEnabled);
    letGo();

    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    EXPECT_EQ(holder->wait(10s), std::optional<int>(0)) << "Play waited for the file";
    expectClientInLine();
    EXPECT_EQ(downloadsServed(), 4u) << "each client file fetched once";
    closeLauncher(launcher);
}

// A folder the launcher may not write: the window names it and offers another try, which
// finishes the sync once the folder may be written again.
TEST_F(WineEndToEnd, AReadOnlyFolderIsNamedAndAnotherTryFinishes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a read-only bind mount";
    fs::create_directories("player/WoWClient/Interface");
    std::string folder = (dir() / "player/WoWClient/Interface").string();
    ASSERT_EQ(mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
    startServer(LAUNCHER_TEST_VERSION, "");
    test::ChildProcess launcher = startLauncher("current");
    std::optional<test::Probe> denied =
        waitForStatus(launcher, "нет прав на запись: WoWClient\\Interface\\", 90s);
    umount2(folder.c_str(), MNT_DETACH);
    ASSERT_TRUE(denied) << launcher.out() << launcher.err();
    EXPECT_FALSE(denied->playEnabled);
    keepScreenshot("wine_read_only_folder.png");
    ASSERT_TRUE(pressRetry(launcher)) << launcher.out();
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    expectClientInLine();
    closeLauncher(launcher);
}

// The player's clock a day fast: the server's Date sets the signing time, and the sync
// goes through as if the clock were right.
TEST_F(WineEndToEnd, AClockADayFastSyncsAsIfItWereRight) {
    startServer(LAUNCHER_TEST_VERSION, "");
    fs::copy_file(exe("current"), "player/wow_launcher.exe");
    auto environment = env();
    environment["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
    // Files keep their true times: Wine compares wine.inf's time with the prefix's record
    // at each start, and a day-late time would update the prefix for tens of seconds now
    // and again at the next test's start.
    environment["NO_FAKE_STAT"] = "1";
    test::ChildProcess launcher({"/usr/bin/faketime", "-f", "+1d", wineRun, "wow_launcher.exe"},
                                environment, dir() / "player");
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    expectClientInLine();
    EXPECT_NE(
        readFile("player/launcher.log").find("Часы компьютера расходятся с часами сервера на -864"),
        std::string::npos)
        << readFile("player/launcher.log");
    closeLauncher(launcher);
}

// The old process or a scanner still holds wow_launcher.exe when the new build wants to
// take its place: the copy waits for it, and the new build ends up in place and running.
TEST_F(WineEndToEnd, TheHandOverWaitsForABusyLauncherFile) {
    fs::create_directories("server/static/builds");
    fs::copy_file(exe("next"), "server/static/builds/wow_launcher.exe");
    startServer("1.0.2", "https://localhost:" + std::to_string(kPort) + "/builds/wow_launcher.exe");
    test::ChildProcess first = startLauncher("current");
    auto holder = hold("wow_launcher.exe");
    EXPECT_EQ(first.wait(60s), std::optional<int>(0)) << first.out() << first.err();
    // The new build now tries to take the launcher file's place, for 4 s in test builds.
    std::this_thread::sleep_for(1s);
    letGo();
    auto window = display.findWindow("Morvek WoW Launcher - v1.0.2", 90s);
    ASSERT_TRUE(window) << first.out() << server->err();
    EXPECT_EQ(readFile("player/wow_launcher.exe"), readFile(exe("next")));
    display.closeWindow(window->id);
}

// A start on an unchanged client whose digest cache knows every file opens none of them
// (each open is where a virus scanner steps in on Windows): the cache is asked with what
// reading each folder once gave. How long it took to Play is printed, not judged.
TEST_F(WineEndToEnd, AnUnchangedStartOpensNoClientFile) {
    // LAUNCHER_WINE_MANY_FILES measures a larger client by hand (20,000 takes minutes).
    const char* asked = std::getenv("LAUNCHER_WINE_MANY_FILES");
    const int kFiles = asked != nullptr ? std::max(1, std::atoi(asked)) : 2000;
    for (int i = 0; i < kFiles; ++i) {
        std::string key = "Interface/AddOns/Many/f";
        key += std::to_string(i) + ".lua";
        std::string body = "-- " + std::to_string(i) + "\n";
        test::writeFile("server/client/" + key, body);
        test::writeFile("player/WoWClient/" + key, body);
    }
    startServer(LAUNCHER_TEST_VERSION, "");
    {
        test::ChildProcess first = startLauncher("current");
        std::optional<test::Probe> play = waitForPlay(first);
        ASSERT_TRUE(play && play->playEnabled) << first.out() << first.err();
        // Every file in the cache, the ones just installed too once they are old enough.
        ASSERT_TRUE(test::waitFor(
            [] {
                auto cache =
                    nlohmann::json::parse(readFile("player/wow_launcher.digests"), nullptr, false);
                if (!cache.is_object() || !cache["files"].is_object()) return false;
                for (const auto& e : fs::recursive_directory_iterator("server/client")) {
                    // As the Windows build names it: WoWClient\Data\patch-M.MPQ
                    std::string key = "WoWClient/" +
                                      e.path().lexically_relative("server/client").generic_string();
                    std::replace(key.begin(), key.end(), '/', '\\');
                    if (e.is_regular_file() && !cache["files"].contains(key)) return false;
                }
                return true;
            },
            30s))
            << readFile("player/wow_launcher.digests").substr(0, 300);
        closeLauncher(first);
    }
    test::OpenWatch watch("player/WoWClient");
    auto start = std::chrono::steady_clock::now();
    test::ChildProcess second = startLauncher("current");
    std::optional<test::Probe> play = waitForPlay(second);
    ASSERT_TRUE(play && play->playEnabled) << second.out() << second.err();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("unchanged start of %d files under Wine: Play after %.1f s\n", kFiles + 6,
                took.count());
    EXPECT_EQ(watch.opened(), (std::map<std::string, int>{}));
    expectClientInLine();
    closeLauncher(second);
}

// "Run as administrator" starts a program in the system folder, and Wine starts one whose
// own path is too long in the Windows folder: the client and the log go beside the
// launcher all the same, and nothing into the Windows folder or under it.
TEST_F(WineEndToEnd, StartedInTheSystemFolderItWorksInItsOwn) {
    startServer(LAUNCHER_TEST_VERSION, "");
    fs::copy_file(exe("current"), "player/wow_launcher.exe");
    const std::pair<const char*, const char*> cases[] = {
        {"drive_c/windows/system32", "[Cc]:\\\\windows\\\\system32"},
        {"drive_c/windows", "[Cc]:\\\\windows"},
    };
    for (auto [folder, named] : cases) {
        const fs::path system = fs::path(prefix) / folder;
        test::ChildProcess launcher({wineRun, (dir() / "player/wow_launcher.exe").string()}, env(),
                                    system);
        std::optional<test::Probe> play = waitForPlay(launcher);
        ASSERT_TRUE(play && play->playEnabled) << folder << launcher.out() << launcher.err();
        expectClientInLine();
        for (const char* written : {"WoWClient", "launcher.log", "wow_launcher.digests"})
            EXPECT_FALSE(fs::exists(system / written)) << folder << ": " << written;
        EXPECT_TRUE(std::regex_search(
            readFile("player/launcher.log"),
            std::regex(std::string("Лаунчер запущен в системной папке ") + named +
                       ": рабочей папкой стала его папка [A-Z]:\\\\[^\n]*player\n")))
            << readFile("player/launcher.log");
        closeLauncher(launcher);
    }
}

// At 144 DPI on a 1366 x 768 screen the error dialog still shows its whole text (the
// screenshot is kept in test-artifacts/ to look at).
TEST_F(WineEndToEnd, TheErrorDialogFitsAScaledSmallScreen) {
    const fs::path own = prefixAtDpi(144);
    ASSERT_FALSE(HasFailure());

    test::XvfbDisplay small(1366, 768);
    fs::copy_file(exe("current"), "player/wow_launcher.exe");
    auto environment = env(own.string());
    environment["DISPLAY"] = small.name();
    // Wine 8 gives the 144 DPI to fonts but not to Qt's per-monitor scaling, which real
    // Windows does: the factor a 144 DPI monitor gets, asked for directly.
    environment["QT_SCALE_FACTOR"] = "1.5";
    test::ChildProcess launcher({wineRun, "wow_launcher.exe"}, environment, dir() / "player");
    auto dialog = small.findWindow("Download Error", 90s);  // no server: the request fails
    ASSERT_TRUE(dialog) << launcher.out() << launcher.err();
    std::this_thread::sleep_for(1s);  // drawn
    fs::path artifacts = windowsBuild / "test-artifacts";
    fs::create_directories(artifacts);
    EXPECT_TRUE(small.screenshot(artifacts / "wine_error_dialog_144dpi.png"));
    EXPECT_GE(dialog->x, 0);
    EXPECT_GE(dialog->y, 0);
    EXPECT_LE(dialog->x + dialog->width, 1366);
    EXPECT_LE(dialog->y + dialog->height, 768);
    EXPECT_TRUE(std::regex_search(readFile("player/launcher.log"),
                                  std::regex("ошибка выполнения запроса: [^\n]+\n")))
        << "the dialog's text is in the log";
    endPrefix(own);
}

// A news text of 274 characters wraps within the news area at 96 and 144 DPI: the window
// stays on the screen (screenshots in test-artifacts/ to look at).
TEST_F(WineEndToEnd, ALongNewsTextWrapsAtEveryScale) {
    startServer(LAUNCHER_TEST_VERSION, "");
    const std::string text =
        "Уважаемые игроки! В среду с 10:00 до 14:00 по московскому времени сервер будет "
        "недоступен: переносим мир на новое оборудование. Все персонажи, созданные до "
        "обновления, попадут в резерв. На время работ магазин закрыт, а бонусы за голосование "
        "будут начислены после запуска.";
    writeFile("server/news.json",
              nlohmann::json::array({{{"title", "Технические работы"}, {"content", text}}}).dump());
    // At 144 DPI as the error dialog's test has it: the prefix's DPI for the fonts, and
    // the factor a 144 DPI monitor gets from Windows, which Wine does not give Qt.
    for (const char* scale : {"1", "1.5"}) {
        SCOPED_TRACE(scale);
        const bool scaled = std::string(scale) != "1";
        const fs::path own = scaled ? prefixAtDpi(144) : fs::path(prefix);
        test::placeProgram(exe("current"), "player/wow_launcher.exe");
        auto environment = env(own.string());
        if (scaled) environment["QT_SCALE_FACTOR"] = scale;
        test::ChildProcess launcher({wineRun, "wow_launcher.exe"}, environment, dir() / "player");
        std::optional<test::Probe> shown;
        ASSERT_TRUE(test::waitFor(
            [&] {
                shown = test::lastProbe(launcher.out());
                return shown && shown->news && shown->playEnabled;
            },
            90s))
            << launcher.out() << launcher.err();
        auto window = display.findWindow(title, 5s);
        ASSERT_TRUE(window);
        std::this_thread::sleep_for(1s);  // drawn
        keepScreenshot((std::string("wine_long_news_x") + scale + ".png").c_str());
        EXPECT_GE(window->x, 0);
        EXPECT_LE(window->x + window->width, 1920) << "never past the screen";
        closeLauncher(launcher);
        if (scaled) endPrefix(own);
    }
}

TEST_F(WineEndToEnd, ABuildWithoutItsOwnCaTrustsTheWindowsStore) {
    startServer(LAUNCHER_TEST_VERSION, "");
    // A prefix of its own: the root added here must not reach the other tests.
    fs::path own = dir() / "wine-prefix";
    std::string init = "WINEPREFIX='" + own.string() + "' '" + wineRun + "' --init >/dev/null 2>&1";
    ASSERT_EQ(std::system(init.c_str()), 0);
    {
        test::ChildProcess untrusting = startLauncher("systemca", own.string());
        EXPECT_TRUE(display.findWindow("Download Error", 90s))
            << "the server's CA is in no store yet: " << untrusting.out();
    }
    std::string kill = "WINEPREFIX='" + own.string() + "' /usr/lib/wine/wineserver -k 2>/dev/null";
    (void)!std::system(kill.c_str());

    test::ChildProcess add({wineRun, (windowsBuild / "tests/add_root_certificate.exe").string(),
                            (test::binaryDir() / "tests/e2e-ca/ca.pem").string()},
                           {{"WINEPREFIX", own.string()}});
    ASSERT_EQ(add.wait(60s), std::optional<int>(0)) << add.out() << add.err();
    test::ChildProcess trusting = startLauncher("systemca", own.string());
    std::optional<test::Probe> play = waitForPlay(trusting);
    EXPECT_TRUE(play && play->playEnabled) << trusting.out() << trusting.err();
    (void)!std::system(kill.c_str());
}

}  // namespace
}  // namespace launcher
