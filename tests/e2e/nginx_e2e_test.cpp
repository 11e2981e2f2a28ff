// The launcher against nginx with the configuration in deploy/nginx, as an operator runs
// it: the records exported by the reference server, the client files sent by nginx.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "core/crypto/hmac.h"
#include "support/end_to_end.h"
#include "support/server_fixture.h"
#include "support/test_bytes.h"

#include "e2e/nginx_fixture.h"

namespace launcher {
namespace {

using namespace nginx_test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kPort;
using test::readFile;
using test::writeFile;

TEST_F(NginxEndToEnd, TheLauncherSyncsFromNginxAndPlayIsEnabled) {
    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()},
                                {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                dir() / "player");
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    expectClientInLine();  // a nested and a Cyrillic key among them
    // No mirrors named: one request per file, all to the server.
    std::vector<Sent> asked = downloadsIn("nginx");
    EXPECT_EQ(asked.size(), filesIn("server/client"));
    for (const Sent& one : asked) EXPECT_EQ(one.status, 200) << one.key;
    closeLauncher(launcher);
}

// A player who holds an old version of a large file: nginx sends only the changed blocks
// (several ranges per request), as its access log shows.
TEST_F(NginxEndToEnd, APlayerWithAnOldVersionGetsOnlyWhatChanged) {
    std::string fresh(std::size_t{6} * 1024 * 1024, '\0');
    std::uint32_t x = 1;
    for (char& c : fresh) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    std::string old = fresh;
    for (std::size_t at = 30000; at < fresh.size(); at += 900000) old[at] ^= 1;  // 7 blocks
    writeFile("server/client/Data/patch.MPQ", fresh);
    writeFile("player/WoWClient/Data/patch.MPQ", old);
    exportRecords();

    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()},
                                {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                dir() / "player");
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    EXPECT_TRUE(readFile("player/WoWClient/Data/patch.MPQ") == fresh);

    std::uint64_t sent = 0;
    for (const Sent& one : downloadsIn("nginx")) {
        if (one.key != "Data/patch.MPQ") continue;
        EXPECT_EQ(one.status, 206);
        sent += one.bytes;
    }
    const std::string log = readFile("nginx/logs/access.log");
    int indexes = 0;
    for (std::size_t at = 0; (at = log.find("/api/launcher/blocks/", at)) != std::string::npos;
         ++at)
        ++indexes;
    EXPECT_EQ(indexes, 1);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, fresh.size() / 20) << "7 blocks of 8 KiB and the parts' heads";
    closeLauncher(launcher);
}

// Two origins with the same export: the server and a mirror the version record names.
// The player already holds the small files, so the large ones take the origins in turn.
class NginxMirrorEndToEnd : public NginxEndToEnd {
protected:
    static constexpr std::size_t kLarge = 4;
    static constexpr std::size_t kLargeSize = std::size_t{4} * 1024 * 1024;

    void SetUp() override {
        NginxEndToEnd::SetUp();
        fs::copy("server/client", "player/WoWClient", fs::copy_options::recursive);
        for (std::size_t i = 0; i < kLarge; ++i)
            writeFile(largeKey(i), test::noise(kLargeSize, static_cast<unsigned>(10 + i)));
        mirrorPort = test::closedPort();  // free now, for the mirror
        exportRecords({"--mirror", "https://localhost:" + std::to_string(mirrorPort)});
    }

    static std::string largeKey(std::size_t i) {
        return "server/client/Large/part-" + std::to_string(i) + ".MPQ";
    }

    std::optional<test::Probe> syncUntilPlay(test::ChildProcess& launcher) {
        std::optional<test::Probe> play = waitForPlay(launcher);
        if (play && play->playEnabled) expectClientInLine();
        return play;
    }

    int mirrorPort = 0;
};

// The mirror goes away in the middle of its downloads: they go on from the server where
// they stopped, and the run ends whole.
TEST_F(NginxMirrorEndToEnd, TheSyncOutlivesAMirrorStoppedMidway) {
    // 512 KiB/s: the server's pace is taken over a second at least, so no 4 MiB file of it
    // makes a floor above 420 KB/s, and the mirror is never left as far slower than the
    // server (at 256 KiB/s it was, on a busy machine, before the test could stop it).
    startNginx("mirror", mirrorPort, dir() / "server", "    limit_rate 512k;\n");
    test::ChildProcess& launcher = startLauncher();
    // The server's two files are whole and the mirror's two under way (it needs 8 s each).
    auto largeFiles = [&](bool partial, std::uint64_t atLeast) {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("player/WoWClient/Large", ec)) {
            // A partial file may be renamed into place while it is looked at.
            std::uintmax_t size = e.file_size(ec);
            if (e.path().extension() == ".part" && partial && !ec && size >= atLeast)
                ++n;
            else if (e.path().extension() == ".MPQ" && !partial)
                ++n;
        }
        return n;
    };
    ASSERT_TRUE(test::waitFor(
        [&] { return largeFiles(false, 0) == 2 && largeFiles(true, 65536) == 2; }, 60s))
        << launcher.out() << launcher.err();
    stopNginx("mirror");

    std::optional<test::Probe> play = syncUntilPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    std::uint64_t fromServer = 0;
    int continued = 0;
    for (const Sent& one : downloadsIn("nginx")) {
        fromServer += one.bytes;
        if (one.status == 206) ++continued;
    }
    EXPECT_EQ(continued, 2) << "the mirror's two files, continued";
    EXPECT_LE(fromServer, kLarge * kLargeSize - 2 * 65536) << "what the mirror sent is kept";
    EXPECT_NE(
        launcher.out().find("скачивание продолжается с https://localhost:" + std::to_string(kPort)),
        std::string::npos)
        << launcher.out();
}

// A mirror that holds other bytes under the same names: nothing it sends is installed, and
// the files come from the server.
TEST_F(NginxMirrorEndToEnd, OtherBytesFromAMirrorAreNeverInstalled) {
    fs::create_directories("mirror-root");
    fs::copy("server/content", "mirror-root/content", fs::copy_options::recursive);
    fs::copy("server/client", "mirror-root/client", fs::copy_options::recursive);
    for (std::size_t i = 0; i < kLarge; ++i)
        writeFile("mirror-root/client/Large/part-" + std::to_string(i) + ".MPQ",
                  test::noise(kLargeSize, static_cast<unsigned>(50 + i)));
    startNginx("mirror", mirrorPort, dir() / "mirror-root");
    test::ChildProcess& launcher = startLauncher();

    std::optional<test::Probe> play = syncUntilPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    EXPECT_EQ(downloadsIn("mirror").size(), 2u) << "its turn at two of the four";
    EXPECT_EQ(downloadsIn("nginx").size(), kLarge);
}

// Patch day under trouble: players hold the old version of six large files, 3 % of their
// blocks changed. Whatever one origin does, every file ends right and the bytes stay a
// patch.
class NginxPatchTroubleEndToEnd : public NginxEndToEnd {
protected:
    static constexpr std::size_t kFiles = 6;
    static constexpr std::size_t kFileSize = std::size_t{5} * 1024 * 1024;  // indexed from 4 MiB

    void SetUp() override {
        NginxEndToEnd::SetUp();
        fs::copy("server/client", "player/WoWClient", fs::copy_options::recursive);
        for (std::size_t i = 0; i < kFiles; ++i) {
            std::string fresh = test::noise(kFileSize, static_cast<unsigned>(70 + i));
            writeFile("server/client/Large/part-" + std::to_string(i) + ".MPQ", fresh);
            for (std::size_t at = 5000; at < kFileSize; at += kFileSize / 12) fresh[at] ^= 1;
            writeFile("player/WoWClient/Large/part-" + std::to_string(i) + ".MPQ", fresh);
        }
        exportRecords();
    }

    // The body bytes an instance sent for downloads and block indexes.
    std::uint64_t sentBy(const std::string& name) {
        std::uint64_t sent = 0;
        for (const Sent& one : downloadsIn(name)) sent += one.bytes;
        std::istringstream log(readFile(name + "/logs/access.log"));
        for (std::string line; std::getline(log, line);) {
            std::size_t request = line.find("\" ");
            if (line.find("/api/launcher/blocks/") == std::string::npos ||
                request == std::string::npos)
                continue;
            int status = 0;
            std::uint64_t bytes = 0;
            std::istringstream(line.substr(request + 2)) >> status >> bytes;
            sent += bytes;
        }
        return sent;
    }

    void syncToPlay() {
        test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()},
                                    {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                    dir() / "player");
        std::optional<test::Probe> play = waitForPlay(launcher);
        ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
        expectClientInLine();
        out = launcher.out();
        closeLauncher(launcher);
    }

    std::string out;  // what the launcher printed
};

// Mirrors are usually brought in step after the main server: one without the block
// indexes yet hands the patch on to the server, never the whole file.
TEST_F(NginxPatchTroubleEndToEnd, AMirrorWithoutTheBlockIndexes) {
    int mirrorPort = test::closedPort();
    exportRecords({"--mirror", "https://localhost:" + std::to_string(mirrorPort)});
    fs::create_directories("mirror-root/content");
    fs::copy("server/client", "mirror-root/client", fs::copy_options::recursive);
    for (const char* record : {"version.json", "client-files.json", "news.json"})
        fs::copy_file(fs::path("server/content") / record,
                      fs::path("mirror-root/content") / record);
    startNginx("mirror", mirrorPort, dir() / "mirror-root");
    syncToPlay();
    std::uint64_t sent = sentBy("nginx") + sentBy("mirror");
    EXPECT_LT(sent, kFiles * kFileSize / 10) << "a patch, not whole files: " << out;
}

// An overloaded server answers its block indexes 503 for a while, then is well again: the
// players wait for the indexes, as for any download, rather than fetching whole files.
TEST_F(NginxPatchTroubleEndToEnd, BlockIndexesFailingForTheirFirstSeconds) {
    const std::string failing = "    location ^~ /api/launcher/blocks/ { return 503; }\n";
    reloadNginx("nginx", kPort, dir() / "server", failing);
    std::jthread mend([this](const std::stop_token& stop) {
        bool refused = test::waitFor(
            [&] {
                return stop.stop_requested() ||
                       readFile("nginx/logs/access.log").find("/api/launcher/blocks/") !=
                           std::string::npos;
            },
            60s);
        if (refused && !stop.stop_requested()) {
            std::this_thread::sleep_for(2s);  // a few failed tries
            reloadNginx("nginx", kPort, dir() / "server");
        }
    });
    syncToPlay();
    EXPECT_NE(readFile("nginx/logs/access.log").find("\" 503 "), std::string::npos)
        << "the indexes were refused for a while";
    EXPECT_LT(sentBy("nginx"), kFiles * kFileSize / 10) << "a patch, not whole files: " << out;
    EXPECT_EQ(out.find("по частям не удалось: "), std::string::npos) << out;
}

// A mirror that takes connections and never answers, beside a client of small files: the
// first downloads that meet it wait once, then it rests and the rest go to the server.
TEST_F(NginxEndToEnd, ADeadMirrorCostsSecondsNotAMinute) {
    for (int i = 0; i < 20; ++i)
        writeFile("server/client/Small/s" + std::to_string(i) + ".txt",
                  "small " + std::to_string(i));
    test::SilentListener dead;
    exportRecords({"--mirror", dead.baseUrl()});
    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()},
                                {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                dir() / "player");
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    expectClientInLine();
    std::size_t moved = 0;
    for (std::size_t at = 0;
         (at = launcher.out().find("скачивание продолжается с", at)) != std::string::npos; ++at)
        ++moved;
    EXPECT_LE(moved, 5u) << "only the downloads under way when it first failed waited: "
                         << launcher.out();
    closeLauncher(launcher);
}

// The player's speed cap from launcher.ini holds every download together, five at once
// over one HTTP/2 connection: the sync never goes faster than the cap (the first quarter
// second's burst aside). How close it keeps to the cap is the benchmark's to measure.
TEST_F(NginxEndToEnd, ASpeedCapFromLauncherIniHoldsTheWholeSync) {
    constexpr std::uint64_t kCapKb = 768;
    for (int i = 0; i < 4; ++i)
        writeFile("server/client/Data/cap-" + std::to_string(i) + ".MPQ",
                  test::noise(256 * 1024, static_cast<unsigned>(90 + i)));
    exportRecords();
    writeFile("player/launcher.ini", "[download]\nspeed_limit_kb=" + std::to_string(kCapKb) + "\n");
    const auto started = std::chrono::steady_clock::now();
    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()},
                                {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                dir() / "player");
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    expectClientInLine();
    std::uint64_t sent = 0;
    for (const Sent& one : downloadsIn("nginx")) sent += one.bytes;
    ASSERT_GT(sent, 3u * 1024 * 1024);
    const double cap = kCapKb * 1024.0;
    EXPECT_GE(seconds, (static_cast<double>(sent) - cap / 4) / (1.1 * cap))
        << sent << " bytes in " << seconds << " s";
    EXPECT_NE(readFile("player/launcher.log").find("ограничение скорости: 768 КБ/с"),
              std::string::npos)
        << readFile("player/launcher.log");
    closeLauncher(launcher);
}

// The bytes in the player's partial files of `name` (every file when empty).
std::uint64_t partialBytes(const std::string& name = "") {
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator("player/WoWClient", ec))
        if (e.path().extension() == ".part" && e.path().filename().string().starts_with("." + name))
            bytes += e.file_size(ec);
    return bytes;
}

// Pause stops the bytes while the window stays; Continue goes on from the partial files in
// the same run, asking only for the rest. (What the sockets held when the transfers ended
// is lost, as with any client that stops reading; the launcher counts what it received.)
TEST_F(NginxEndToEnd, PauseStopsTheBytesAndContinueEndsTheSameRunWhole) {
    writeFile("player/launcher.ini", "[download]\nspeed_limit_kb=1024\n");  // time to act
    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()},
                                {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                dir() / "player");
    std::optional<test::Probe> probe;
    ASSERT_TRUE(test::waitFor(
        [&] {
            probe = test::lastProbe(launcher.out());
            // In the news layout, where the button stays.
            return probe && probe->news && probe->pause && partialBytes("patch-M.MPQ") > 0;
        },
        30s))
        << launcher.out();
    display.click(probe->pause->first, probe->pause->second);
    ASSERT_TRUE(waitForStatus(launcher, "загрузка приостановлена", 10s)) << launcher.out();
    probe = test::lastProbe(launcher.out());
    ASSERT_TRUE(probe && probe->resume && !probe->playEnabled) << launcher.out();

    // Settled once the downloads under way have ended; nothing comes after that.
    std::uint64_t held = 0;
    ASSERT_TRUE(test::waitFor(
        [&] {
            std::uint64_t before = partialBytes();
            std::this_thread::sleep_for(500ms);
            held = partialBytes();
            return held == before;
        },
        20s));
    const std::uint64_t heldOfLarge = partialBytes("patch-M.MPQ");
    ASSERT_GT(heldOfLarge, 0u) << "the partial file is kept";
    const std::size_t asked = downloadsIn("nginx").size();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(partialBytes(), held) << "no bytes while paused";
    EXPECT_EQ(downloadsIn("nginx").size(), asked) << "no requests while paused";

    display.click(probe->resume->first, probe->resume->second);
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    expectClientInLine();
    std::vector<Sent> large;
    for (const Sent& one : downloadsIn("nginx"))
        if (one.key == "Data/patch-M.MPQ") large.push_back(one);
    ASSERT_EQ(large.size(), 2u) << readFile("nginx/logs/access.log");
    EXPECT_EQ(large.back().status, 206);
    EXPECT_EQ(large.back().bytes, fs::file_size("server/client/Data/patch-M.MPQ") - heldOfLarge)
        << "continued where the partial file ends";
    // What the launcher received, in its closing line: about the set, nothing twice.
    std::smatch got;
    std::string log = readFile("player/launcher.log");
    ASSERT_TRUE(std::regex_search(log, got, std::regex("получено ([0-9.]+) МБ"))) << log;
    std::uint64_t set = 0;
    for (const auto& e : fs::recursive_directory_iterator("server/client"))
        if (e.is_regular_file()) set += e.file_size();
    EXPECT_LE(std::stod(got[1]) * 1024 * 1024, 1.1 * static_cast<double>(set)) << log;
    closeLauncher(launcher);
}

// Keys with the characters a query gives a meaning to arrive whole through deploy/nginx:
// the launcher encodes them, launcher.js decodes once.
TEST_F(NginxEndToEnd, KeysWithReservedCharactersArriveWhole) {
    for (const char* name : {"amp&x.lua", "hash#x.lua", "pct%41.lua", "pct%x.lua", "plus+x.lua",
                             "semi;x.lua", "sq[x].lua", "eq=x.lua", "space x.lua", "Кириллица.lua"})
        writeFile(fs::path("server/client/Odd") / fs::u8path(name), std::string("-- ") + name);
    exportRecords();
    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()},
                                {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                dir() / "player");
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    expectClientInLine();
    for (const Sent& one : downloadsIn("nginx")) EXPECT_EQ(one.status, 200) << one.key;
    closeLauncher(launcher);
}

// The next version announced before the switch (--next-client on the export, served from
// next-client/): launchers that are open fetch what changes in the background, and the
// switch costs them next to nothing. Players hold the current client; the next one changes
// a few blocks of a large file, a small file, and adds a file.
class NginxPreloadEndToEnd : public NginxEndToEnd {
protected:
    static constexpr std::size_t kBig = std::size_t{6} * 1024 * 1024;
    static constexpr std::size_t kAdded = std::size_t{3} * 1024 * 1024;

    void SetUp() override {
        NginxEndToEnd::SetUp();
        std::string big = test::noise(kBig, 31);
        writeFile("pristine/current/Data/big.MPQ", big);
        for (std::size_t at = 7000; at < kBig; at += kBig / 8) big[at] ^= 1;
        fs::copy("server/client", "pristine/current", fs::copy_options::recursive);
        fs::copy("pristine/current", "pristine/next", fs::copy_options::recursive);
        writeFile("pristine/next/Data/big.MPQ", big);
        writeFile("pristine/next/realmlist.wtf", "set realmlist next.example.org\n");
        writeFile("pristine/next/Data/added.MPQ", test::noise(kAdded, 32));
    }

    // A fresh start of a case: the player holds the current client, the server serves it
    // and announces the next one.
    void reset() {
        for (const char* folder : {"player/WoWClient", "server/client", "server/next-client"})
            fs::remove_all(folder);
        fs::remove("player/launcher.ini");
        fs::copy("pristine/current", "server/client", fs::copy_options::recursive);
        fs::copy("pristine/next", "server/next-client", fs::copy_options::recursive);
        fs::copy("pristine/current", "player/WoWClient", fs::copy_options::recursive);
        exportRecords({"--next-client", "server/next-client"});
        logStart = readFile("nginx/logs/access.log").size();
    }

    // The switch: the next version becomes the current one, announced no more.
    void switchToNext() {
        fs::remove_all("server/client");
        fs::rename("server/next-client", "server/client");
        exportRecords();
    }

    // Started, to Play and on until the log says `line`.
    void runUntil(const std::string& line) {
        test::ChildProcess& running = startLauncher();
        std::optional<test::Probe> play = waitForPlay(running);
        ASSERT_TRUE(play && play->playEnabled) << running.out() << running.err();
        ASSERT_TRUE(
            test::waitFor([&] { return running.out().find(line) != std::string::npos; }, 60s))
            << running.out();
    }

    static std::uint64_t bytesOf(const std::vector<Sent>& sent, std::size_t from) {
        std::uint64_t bytes = 0;
        for (std::size_t i = from; i < sent.size(); ++i) bytes += sent[i].bytes;
        return bytes;
    }

    // The held files (whole or under way) in the player's client folder, and their bytes.
    static std::uint64_t heldBytes(const std::string& name = "") {
        std::uint64_t bytes = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator("player/WoWClient", ec)) {
            std::string file = e.path().filename().string();
            if ((file.ends_with(".next") || file.ends_with(".next.part")) &&
                file.starts_with("." + name))
                bytes += e.file_size(ec) + 1;  // an empty one counts too
        }
        return bytes;
    }

    std::size_t logStart = 0;  // of nginx's access log, when the case began
};

TEST_F(NginxPreloadEndToEnd, TheNextVersionAheadOfTheSwitch) {
    const std::uint64_t changed = kBig + kAdded + 32;
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"held, then the switch costs next to nothing",
         [&] {
             runUntil("Предзагрузка завершена");
             EXPECT_TRUE(readFile("player/WoWClient/realmlist.wtf") ==
                         readFile("pristine/current/realmlist.wtf"))
                 << "nothing installed before the switch";
             closeLauncher(*launcher);
             switchToNext();
             const std::size_t before = downloadsIn("nginx").size();
             runUntil("Синхронизация завершена");
             expectClientInLine();
             EXPECT_LE(bytesOf(downloadsIn("nginx"), before), changed / 50) << launcher->out();
             EXPECT_EQ(heldBytes(), 0u);
             closeLauncher(*launcher);
         }},
        {"killed during the pre-load: continued, not fetched again",
         [&] {
             writeFile("player/launcher.ini", "[download]\nspeed_limit_kb=256\n");
             test::ChildProcess& first = startLauncher();
             ASSERT_TRUE(test::waitFor([&] { return heldBytes("added") > 200 * 1024; }, 60s))
                 << first.out();
             ::kill(first.pid(), SIGKILL);
             first.wait(10s);
             const std::uint64_t held = heldBytes("added") - 1;
             fs::remove("player/launcher.ini");
             runUntil("Предзагрузка завершена");
             std::vector<Sent> added;
             for (const Sent& one : downloadsIn("nginx", "/api/launcher/next-download"))
                 if (one.key == "Data/added.MPQ") added.push_back(one);
             ASSERT_GE(added.size(), 2u);
             EXPECT_EQ(added.back().status, 206);
             EXPECT_EQ(added.back().bytes, kAdded - held) << "only the rest";
             closeLauncher(*launcher);
         }},
        {"withdrawn: the held files go, nothing is installed",
         [&] {
             runUntil("Предзагрузка завершена");
             closeLauncher(*launcher);
             ASSERT_GT(heldBytes(), 0u);
             exportRecords();
             runUntil("Предзагрузка: удалено файлов, которые не понадобятся: 3");
             EXPECT_EQ(heldBytes(), 0u);
             expectClientInLine();  // the current version still
             closeLauncher(*launcher);
         }},
        {"a file changed again before the switch: the right one is fetched",
         [&] {
             runUntil("Предзагрузка завершена");
             closeLauncher(*launcher);
             writeFile("server/next-client/realmlist.wtf", "set realmlist other.example.org\n");
             switchToNext();
             const std::size_t before = downloadsIn("nginx").size();
             runUntil("Синхронизация завершена");
             expectClientInLine();
             std::vector<Sent> fetched = downloadsIn("nginx");
             ASSERT_EQ(fetched.size(), before + 1);
             EXPECT_EQ(fetched.back().key, "realmlist.wtf");
             closeLauncher(*launcher);
         }},
        {"never before Play: the start's own sync comes first",
         [&] {
             fs::remove("player/WoWClient/Interface/AddOns/Welcome/Welcome.toc");
             runUntil("Предзагрузка завершена");
             const std::string log = readFile("nginx/logs/access.log").substr(logStart);
             const std::size_t lastDownload = log.rfind("/api/launcher/download?file=");
             const std::size_t announcement = log.find("/api/launcher/next-client-files");
             ASSERT_NE(lastDownload, std::string::npos);
             EXPECT_LT(lastDownload, announcement) << log;
             const std::string out = launcher->out();
             EXPECT_LT(out.find("Синхронизация завершена"), out.find("Предзагрузка обновления"));
             closeLauncher(*launcher);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.run();
    }
}

TEST_F(NginxEndToEnd, TheFileListIsSentCompressedToWhoAsksSo) {
    client->set_decompress(false);
    auto gzipped = client->Get("/api/launcher/client-files", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(gzipped);
    EXPECT_EQ(gzipped->get_header_value("Content-Encoding"), "gzip");
    auto plain = client->Get("/api/launcher/client-files");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
    EXPECT_LT(gzipped->body.size(), plain->body.size());
}

TEST_F(NginxEndToEnd, SignaturesKeysAndRangesAreCheckedAsByTheReferenceServer) {
    struct Case {
        std::string key;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"realmlist.wtf", signedHeaders(), 200},
        {"realmlist.wtf", signedHeaders(0, "tampered"), 403},
        // Out of the 300 s window by a margin: nginx reads a clock it updates once per
        // event, so one second either side of the edge is a race of two clocks.
        {"realmlist.wtf", signedHeaders(305), 403},  // stale
        {"realmlist.wtf", signedHeaders(-305), 403},
        {"realmlist.wtf", {}, 403},
        {"../secret.txt", signedHeaders(), 400},
        {"Data%2F..%2F..%2Fsecret.txt", signedHeaders(), 400},
        {"/etc/passwd", signedHeaders(), 400},
        {"..%5Csecret.txt", signedHeaders(), 400},
        {"realmlist.wtf%00.png", signedHeaders(), 400},
        {"missing.bin", signedHeaders(), 404},
    };
    for (const Case& c : cases) EXPECT_EQ(statusOf(c.key, c.headers), c.status) << c.key;

    httplib::Headers ranged = signedHeaders();
    ranged.emplace("Range", "bytes=4-9");
    auto part = client->Get("/api/launcher/download?file=realmlist.wtf", ranged);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, readFile("server/client/realmlist.wtf").substr(4, 6));
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 4-9/24");

    // Overlapping ranges that add up to more than the file: the whole file, once.
    std::string many = "bytes=0-23";
    for (int i = 0; i < 300; ++i) many += ",0-23";
    httplib::Headers multi = signedHeaders();
    multi.emplace("Range", many);
    auto whole = client->Get("/api/launcher/download?file=realmlist.wtf", multi);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, readFile("server/client/realmlist.wtf"));
}

}  // namespace
}  // namespace launcher
