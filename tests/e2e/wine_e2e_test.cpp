// The Windows launcher, the real wow_launcher.exe, under Wine in a real X server, against
// the reference server on this machine. Run from the Windows build's tests, which say
// where the .exe files are (LAUNCHER_WINDOWS_BUILD_DIR) and how to start them
// (LAUNCHER_WINE_RUN, in the prefix WINEPREFIX).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/end_to_end.h"
#include "support/error_printer.h"
#include "support/launcher_server.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;

constexpr int kPort = 18444;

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
        fs::copy_file(exe(variant), "player/wow_launcher.exe",
                      fs::copy_options::overwrite_existing);
        return test::ChildProcess({wineRun, "wow_launcher.exe"}, env(winePrefix), dir() / "player");
    }

    std::map<std::string, std::string> env(const std::string& winePrefix = "") const {
        return {{"DISPLAY", display.name()},
                {"WINEPREFIX", winePrefix.empty() ? prefix : winePrefix},
                {"STAND_IN_LOG", ""}};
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

    auto window = display.findWindow(title, 5s);
    ASSERT_TRUE(window);
    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(20s), std::optional<int>(0));

    std::string log = readFile("player/launcher.log");
    const char* stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
    for (const std::string line :
         {"Wow.exe отсутствует или поврежден, извлекаем...", "Запускаем игру..."}) {
        EXPECT_TRUE(std::regex_search(log, std::regex(stamp + std::string(line)))) << line << "\n"
                                                                                   << log;
        EXPECT_NE(launcher.out().find(line + "\n"), std::string::npos) << "and on standard output";
    }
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
