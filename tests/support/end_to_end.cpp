/*
 * Puts real server content on disk, runs the server binary on it as a child process, and follows a
 * launcher process from outside. What the launcher shows is known only through its captured
 * output: the probe waits reread all of it on each poll and judge the last probe found. SetUp has
 * to come before startServer, because the server's arguments name the folders it makes, relative
 * to the temporary folder that both use as working directory.
 */
#include "support/end_to_end.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <nlohmann/json.hpp>

#include "support/launcher_server.h"
#include "support/test_bytes.h"

namespace launcher::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int e2ePort() {
    return LAUNCHER_E2E_PORT;
}

int wineE2ePort() {
    return LAUNCHER_WINE_E2E_PORT;
}

void EndToEndFixture::SetUp() {
    writeFile("server/client/Data/patch-M.MPQ", noise(3 * 1024 * 1024, 1));
    writeFile("server/client/Interface/AddOns/Welcome/Welcome.toc", "## Title: Welcome\n");
    writeFile("server/client/Interface/AddOns/Приветствие/Привет.lua", "print(\"Привет\")\n");
    writeFile("server/client/realmlist.wtf", "set realmlist localhost\n");
    nlohmann::json news = nlohmann::json::array();
    fs::create_directories("server/static/news");
    for (int i = 1; i <= 3; ++i) {
        QImage picture(320, 120, QImage::Format_RGB32);
        // The red part is 40, 80 and 120 for the three entries, so each picture differs from the
        // others.
        picture.fill(QColor(40 * i, 80, 160));
        picture.save(QString::fromStdString("server/static/news/" + std::to_string(i) + ".png"));
        // The address is a path below the folder given as --static: "/news/1.png" stands for
        // server/static/news/1.png.
        news.push_back({{"title", "Новость " + std::to_string(i)},
                        {"content", "Текст новости номер " + std::to_string(i)},
                        {"img", "/news/" + std::to_string(i) + ".png"}});
    }
    writeFile("server/news.json", news.dump());
    fs::create_directories("player");
}

void EndToEndFixture::startServer(int port, const fs::path& caDir, const std::string& version,
                                  const std::string& buildUrl,
                                  const std::vector<std::string>& extra) {
    std::vector<std::string> argv{(binaryDir() / "launcher_server").string(),
                                  "--client",
                                  "server/client",
                                  "--news",
                                  "server/news.json",
                                  "--static",
                                  "server/static",
                                  "--dev",
                                  caDir.string(),
                                  "--port",
                                  std::to_string(port),
                                  "--version",
                                  version,
                                  "--build-url",
                                  buildUrl};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // A second call destroys the earlier process, which kills it if it still runs, before the new
    // one starts, so a test can restart the server on the same port.
    server.emplace(argv, std::map<std::string, std::string>{}, dir());
    // A failed ASSERT leaves only this function: the test that called it goes on unless it checks
    // for the failure itself.
    ASSERT_TRUE(
        waitFor([&] { return server->out().find("listening on") != std::string::npos; }, 20s))
        << server->err();
}

// On a timeout this still returns the last probe seen, so that a test can show how far the window
// came; the caller has to check playEnabled itself. It is empty only when the last look found no
// probe.
std::optional<Probe> EndToEndFixture::waitForPlay(const ChildProcess& launcher) {
    std::optional<Probe> probe;
    waitFor(
        [&] {
            probe = lastProbe(launcher.out());
            return probe && probe->playEnabled && probe->news;
        },
        90s);
    return probe;
}

// Unlike waitForPlay, a timeout gives nothing here, even when probes with another status were
// read.
std::optional<Probe> EndToEndFixture::waitForStatus(const ChildProcess& launcher,
                                                    const std::string& status,
                                                    std::chrono::milliseconds timeout) {
    std::optional<Probe> probe;
    bool shown = waitFor(
        [&] {
            probe = lastProbe(launcher.out());
            return probe && probe->status.starts_with(status);
        },
        timeout);
    return shown ? probe : std::nullopt;
}

bool EndToEndFixture::waitForLogLine(const std::string& line) {
    return waitFor([&] { return readFile("player/launcher.log").find(line) != std::string::npos; },
                   10s);
}

bool EndToEndFixture::pressRetry(const ChildProcess& launcher) {
    // The button moves once the news arrive and the window takes its final layout: a click
    // where it first showed can miss it (seen on a loaded machine).
    std::optional<Probe> probe;
    waitFor(
        [&] {
            probe = lastProbe(launcher.out());
            return probe && probe->retry && probe->news;
        },
        20s);
    // The wait's result is not used: if the news never came but the button is there, it is pressed
    // all the same.
    if (!probe || !probe->retry) return false;
    display.click(probe->retry->first, probe->retry->second);
    return true;
}

// The walk goes over the server's files only, so extra files in the player's folder pass
// unnoticed. Comparing digests keeps a failure's message short where the contents run to
// megabytes.
void EndToEndFixture::expectClientInLine(const fs::path& client) {
    for (const auto& entry : fs::recursive_directory_iterator("server/client")) {
        if (!entry.is_regular_file()) continue;
        fs::path key = entry.path().lexically_relative("server/client");
        EXPECT_EQ(sha256Hex(readFile(client / key)), sha256Hex(readFile(entry.path()))) << key;
    }
}

}  // namespace launcher::test
