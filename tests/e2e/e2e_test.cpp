// The whole system: the reference server, and launcher builds pointed at it, in a real X
// server and a temporary folder.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "support/child_process.h"
#include "support/launcher_server.h"
#include "support/temp_dir.h"
#include "support/xvfb_display.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

struct Probe {
    bool playEnabled = false;
    bool news = false;
    int x = 0, y = 0, w = 0, h = 0;
};

// The last state the window probe of the test build reported.
std::optional<Probe> lastProbe(const std::string& out) {
    static const std::regex line(
        R"(probe: play enabled=(\d) x=(-?\d+) y=(-?\d+) w=(\d+) h=(\d+)( news=1)?)");
    std::optional<Probe> probe;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        probe = Probe{m[1] == "1",     m[6].matched,    std::stoi(m[2]),
                      std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])};
    }
    return probe;
}

class EndToEnd : public ::testing::Test, public test::TempDirFixture {
protected:
    void SetUp() override {
        writeFile("server/client/Data/patch-M.MPQ", randomBytes(3 * 1024 * 1024));
        writeFile("server/client/Interface/AddOns/Welcome/Welcome.toc", "## Title: Welcome\n");
        writeFile("server/client/realmlist.wtf", "set realmlist localhost\n");
        nlohmann::json news = nlohmann::json::array();
        for (int i = 1; i <= 3; ++i) {
            QImage picture(320, 120, QImage::Format_RGB32);
            picture.fill(QColor(40 * i, 80, 160));
            fs::create_directories("server/static/news");
            picture.save(
                QString::fromStdString("server/static/news/" + std::to_string(i) + ".png"));
            news.push_back({{"title", "Новость " + std::to_string(i)},
                            {"content", "Текст"},
                            {"img", "/news/" + std::to_string(i) + ".png"}});
        }
        writeFile("server/news.json", news.dump());
        fs::create_directories("player");
    }

    static std::string randomBytes(std::size_t n) {
        std::string bytes(n, '\0');
        std::uint32_t x = 2463534242u;
        for (char& c : bytes) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = static_cast<char>(x);
        }
        return bytes;
    }

    void startServer(const std::string& version, const std::string& buildUrl) {
        fs::path bin = test::binaryDir();
        server_.emplace(std::vector<std::string>{(bin / "launcher_server").string(), "--client",
                                                 "server/client", "--news", "server/news.json",
                                                 "--static", "server/static", "--dev",
                                                 (bin / "tests/e2e-ca").string(), "--port", "18443",
                                                 "--version", version, "--build-url", buildUrl},
                        std::map<std::string, std::string>{}, dir());
        ASSERT_TRUE(test::waitFor(
            [&] { return server_->out().find("listening on") != std::string::npos; }, 20s))
            << server_->err();
    }

    std::map<std::string, std::string> env() const {
        return {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}, {"STAND_IN_LOG", ""}};
    }

    // Waits until the probe says Play is enabled in the news layout.
    std::optional<Probe> waitForPlay(const test::ChildProcess& launcher) {
        std::optional<Probe> probe;
        test::waitFor(
            [&] {
                probe = lastProbe(launcher.out());
                return probe && probe->playEnabled && probe->news;
            },
            60s);
        return probe;
    }

    void expectClientInLine() {
        for (const auto& entry : fs::recursive_directory_iterator("server/client")) {
            if (!entry.is_regular_file()) continue;
            fs::path key = entry.path().lexically_relative("server/client");
            EXPECT_EQ(test::sha256Hex(readFile("player/WoWClient" / key)),
                      test::sha256Hex(readFile(entry.path())))
                << key;
        }
    }

    test::XvfbDisplay display{1920, 1080};
    std::optional<test::ChildProcess> server_;
};

TEST_F(EndToEnd, SyncsTheClientThenPlayStartsTheGame) {
    startServer("1.0.1", "");
    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()}, env(),
                                dir() / "player");
    std::optional<Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    expectClientInLine();
    EXPECT_TRUE(fs::exists("player/WoWClient/Wow.exe"));

    display.click(play->x + play->w / 2, play->y + play->h / 2);
    EXPECT_TRUE(test::waitFor(
        [] { return readFile("player/stand_in_game.log").find("end\n") != std::string::npos; },
        20s))
        << launcher.out();
    EXPECT_NE(launcher.out().find("Запускаем игру..."), std::string::npos);

    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
    ASSERT_TRUE(window);
    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
}

TEST_F(EndToEnd, ThreeProcessHandOverToTheServersBuild) {
    fs::path next = test::binaryDir() / "tests/wow_launcher_e2e_next";
    fs::create_directories("server/static/builds");
    fs::copy_file(next, "server/static/builds/wow_launcher.exe");
    fs::copy_file(test::binaryDir() / "tests/wow_launcher_e2e", "player/wow_launcher.exe");
    startServer("1.0.2", "https://localhost:18443/builds/wow_launcher.exe");

    test::ChildProcess first({(dir() / "player/wow_launcher.exe").string()}, env(),
                             dir() / "player");
    EXPECT_EQ(first.wait(30s), std::optional<int>(0)) << first.out() << first.err();

    // The build the server offers now runs from the launcher file and syncs as usual.
    auto window = display.findWindow("Morvek WoW Launcher - v1.0.2", 30s);
    ASSERT_TRUE(window) << first.out() << server_->err();
    EXPECT_EQ(readFile("player/wow_launcher.exe"), readFile(next));
    EXPECT_TRUE(test::waitFor([] { return !fs::exists("player/wow_launcher.exe.new.exe"); }, 10s));
    EXPECT_TRUE(test::waitFor([] { return fs::exists("player/WoWClient/realmlist.wtf"); }, 30s));
    display.closeWindow(window->id);
    EXPECT_TRUE(test::waitFor(
        [&] { return !display.findWindow("Morvek WoW Launcher - v1.0.2", 0ms); }, 10s));
}

TEST_F(EndToEnd, ClosingWhileWorkersAreBlockedEndsAtOnce) {
    // A server that takes connections and never answers: both workers hang in the TLS
    // handshake (well within the 30 s connection limit).
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(silent, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(18443);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(silent, 16), 0);

    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()}, env(),
                                dir() / "player");
    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 20s);
    ASSERT_TRUE(window);
    std::this_thread::sleep_for(1s);
    auto closing = std::chrono::steady_clock::now();
    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(5s), std::optional<int>(0));
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 3s);
    close(silent);
}

}  // namespace
}  // namespace launcher
