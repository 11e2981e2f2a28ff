// A sync that met trouble: what the window shows while it lasts, and how it ends once the
// cause has passed, in the same run. The real launcher against the reference server, over
// a slow CONNECT proxy so that a test can act while a download is under way.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "support/accessibility_tree.h"
#include "support/connect_proxy.h"
#include "support/end_to_end.h"
#include "support/test_bytes.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Probe;
using test::readFile;
using test::writeFile;

class SyncTrouble;

struct Trouble {
    const char* name;
    bool needsRoot = false;
    // Before the launcher starts; once its download of the large file is under way.
    std::function<void(SyncTrouble&)> before, during;
    // The status line while the trouble lasts; empty: the player sees no trouble at all.
    std::string status;
    // Ends the trouble; with `pressRetry` the player then presses "Повторить"; with
    // `pressRetryNow`, "Повторить сейчас" if the countdown still offers it (the sync goes
    // on at once, not after the backoff's pause, which grows on a loaded machine).
    std::function<void(SyncTrouble&)> mend;
    bool pressRetry = false;
    bool pressRetryNow = false;
    std::vector<std::string> wrapper;  // runs the launcher (faketime)
    std::string logLine;               // launcher.log has it at the end
};

void PrintTo(const Trouble& t, std::ostream* os) {
    *os << t.name;
}

using test::kPort;

class SyncTrouble : public test::EndToEndFixture, public ::testing::WithParamInterface<Trouble> {
public:
    void startServer() {
        EndToEndFixture::startServer(kPort, test::binaryDir() / "tests/e2e-ca", "1.0.1", "");
    }
    void stopServer() { server.reset(); }

    // A file system mounted over `folder` for the test's length.
    void mountOver(const fs::path& folder, const char* type, const char* source,
                   unsigned long flags, const char* options) {
        fs::create_directories(folder);
        ASSERT_EQ(mount(source, folder.c_str(), type, flags, options), 0) << strerror(errno);
        mounts_.push_back(fs::absolute(folder));
    }
    void remount(const fs::path& folder, unsigned long flags, const char* options) {
        ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | flags, options), 0)
            << strerror(errno);
    }
    void unmountAll() {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
        mounts_.clear();
    }

    test::ConnectProxy proxy;

protected:
    void TearDown() override { unmountAll(); }

private:
    std::vector<fs::path> mounts_;
};

// The partial file of the large file, once its download has begun.
std::optional<fs::path> partialOfLargeFile() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("player/WoWClient/Data", ec)) {
        std::string name = e.path().filename().string();
        if (name.starts_with(".patch-M.MPQ.") && name.ends_with(".part") && e.file_size(ec) > 0)
            return e.path();
    }
    return std::nullopt;
}

TEST_P(SyncTrouble, WhatTheWindowShowsAndHowItEnds) {
    const Trouble& row = GetParam();
    if (row.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root for mount(2): " << row.name;
    // 3 MB at 1 MB/s: the large file downloads for about three seconds, time enough to
    // act while it does; the other rows go at the link's own pace.
    if (row.during) proxy.limitRate(1024 * 1024);
    startServer();
    if (row.before) row.before(*this);

    std::vector<std::string> argv = row.wrapper;
    argv.push_back((test::binaryDir() / "tests/wow_launcher_e2e").string());
    test::ChildProcess launcher(argv,
                                {{"DISPLAY", display.name()},
                                 {"QT_QPA_PLATFORM", "xcb"},
                                 {"STAND_IN_LOG", ""},
                                 {"HTTPS_PROXY", proxy.url()},
                                 {"NO_PROXY", ""},
                                 {"no_proxy", ""},
                                 {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}},
                                dir() / "player");
    if (row.during) {
        ASSERT_TRUE(test::waitFor([] { return partialOfLargeFile().has_value(); }, 30s))
            << launcher.out();
        row.during(*this);
    }

    if (!row.status.empty()) {
        // The waits add up to less than ctest's limit, so that a failure says where it stood.
        ASSERT_TRUE(waitForStatus(launcher, row.status, 30s)) << launcher.out();
        fs::path artifacts = test::binaryDir() / "test-artifacts";
        fs::create_directories(artifacts);
        std::string shot = std::string("sync_trouble_") + row.name + ".png";
        for (char& c : shot)
            if (c == ' ' || c == ',') c = '_';
        EXPECT_TRUE(display.screenshot(artifacts / shot));
        // While it lasts: no Play, no full bar, whatever the window showed so far.
        for (std::size_t at = 0; (at = launcher.out().find("probe: ", at)) != std::string::npos;
             ++at) {
            std::optional<Probe> then =
                test::lastProbe(launcher.out().substr(0, launcher.out().find('\n', at)));
            ASSERT_TRUE(then);
            EXPECT_FALSE(then->playEnabled) << then->status;
            EXPECT_LT(then->progress, 1'000'000) << then->status;
        }
        if (row.mend) row.mend(*this);
        if (row.pressRetry) {
            ASSERT_TRUE(pressRetry(launcher)) << launcher.out();
        }
        if (std::optional<Probe> now = test::lastProbe(launcher.out());
            row.pressRetryNow && now && now->retry) {
            display.click(now->retry->first, now->retry->second);
        }
    }

    std::optional<Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    EXPECT_EQ(play->progress, 1'000'000);
    EXPECT_EQ(play->status, "");
    expectClientInLine();
    if (!row.logLine.empty()) {
        EXPECT_NE(readFile("player/launcher.log").find(row.logLine), std::string::npos)
            << readFile("player/launcher.log");
    }
    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
    ASSERT_TRUE(window);
    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
}

// While bytes flow the bar says how much of what must be fetched has come and, after its
// first seconds, how long the rest will take; a screen reader hears the same over AT-SPI,
// with Pause named, and finds Play focused once it comes on.
TEST_F(SyncTrouble, TheBarShowsBytesAndTimeLeftWhileBytesFlow) {
    writeFile("server/client/Data/patch-N.MPQ", test::noise(6 * 1024 * 1024, 2));
    proxy.limitRate(1024 * 1024);
    startServer();
    test::AccessibilitySession reader(dir() / "accessibility");
    std::map<std::string, std::string> env = reader.env();
    env.insert({{"DISPLAY", display.name()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"STAND_IN_LOG", ""},
                {"HTTPS_PROXY", proxy.url()}});
    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()}, env,
                                dir() / "player");
    std::optional<Probe> flowing;
    ASSERT_TRUE(test::waitFor(
        [&] {
            flowing = test::lastProbe(launcher.out());
            return flowing && flowing->news && flowing->bar.find("осталось ~") != std::string::npos;
        },
        60s))
        << launcher.out();
    EXPECT_TRUE(std::regex_search(
        flowing->bar, std::regex("^\\d+% · \\d+\\.\\d из 9\\.\\d МБ · осталось ~\\d+ (с|мин)$")))
        << flowing->bar;
    std::string heard;
    EXPECT_TRUE(test::waitFor(
        [&] {
            heard = reader.tree("wow_launcher_e2e");
            return std::regex_search(
                heard, std::regex("progress bar \\| загрузка файлов игры \\| \\d+\\.\\d из 9\\.\\d "
                                  "МБ · осталось ~\\d+ (с|мин) \\|"));
        },
        30s))
        << heard;
    EXPECT_NE(heard.find("push button | приостановить загрузку |"), std::string::npos) << heard;
    fs::path artifacts = test::binaryDir() / "test-artifacts";
    fs::create_directories(artifacts);
    EXPECT_TRUE(display.screenshot(artifacts / "sync_bytes_and_time_left.png"));
    std::optional<Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out();
    EXPECT_EQ(play->bar, "100%");
    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
    ASSERT_TRUE(window);
    display.focusWindow(window->id);
    EXPECT_TRUE(test::waitFor(
        [&] {
            heard = reader.tree("wow_launcher_e2e");
            return std::regex_search(heard, std::regex("push button \\| Играть \\|[^\\n]*focused"));
        },
        30s))
        << heard;
    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
}

std::vector<std::string> faketime(const char* offset) {
    return {"/usr/bin/faketime", "-f", offset};
}

const Trouble kTroubles[] = {
    {.name = "server gone mid-sync and back",
     .during =
         [](SyncTrouble& t) {
             t.stopServer();
             t.proxy.dropTunnels();  // what the server had sent is lost with it
         },
     .status = "нет связи с сервером, повтор через ",
     .mend = [](SyncTrouble& t) { t.startServer(); },
     .pressRetryNow = true,
     .logLine = "Сервер снова отвечает"},
    {.name = "disk full then room made",
     .needsRoot = true,
     .before =
         [](SyncTrouble& t) { t.mountOver("player/WoWClient", "tmpfs", "tmpfs", 0, "size=1m"); },
     .status = "не хватает места на диске: нужно ещё ",
     .mend = [](SyncTrouble& t) { t.remount("player/WoWClient", 0, "size=16m"); }},
    {.name = "clock 10 minutes fast",
     .wrapper = faketime("+10m"),
     .logLine = "Часы компьютера расходятся с часами сервера на -60"},
    {.name = "clock a day fast",
     .wrapper = faketime("+1d"),
     .logLine = "Часы компьютера расходятся с часами сервера на -864"},
    {.name = "404 for one file",
     .before = [](SyncTrouble&) { fs::remove("server/client/realmlist.wtf"); },
     .status = "файла realmlist.wtf нет на сервере",
     .mend =
         [](SyncTrouble&) {
             writeFile("server/client/realmlist.wtf", "set realmlist localhost\n");
         },
     .pressRetry = true},
    {.name = "read-only folder",
     .needsRoot = true,
     .before =
         [](SyncTrouble& t) {
             t.mountOver("player/WoWClient/Interface", nullptr, "player/WoWClient/Interface",
                         MS_BIND, nullptr);
             t.remount("player/WoWClient/Interface", MS_BIND | MS_RDONLY, nullptr);
         },
     .status = "нет прав на запись: WoWClient/Interface/",
     .mend = [](SyncTrouble& t) { t.unmountAll(); },
     .pressRetry = true},
    {.name = "deleted partial file",
     .during = [](SyncTrouble&) { fs::remove(*partialOfLargeFile()); },
     .status = "файл Data/patch-M.MPQ удалён другой программой"},
};

INSTANTIATE_TEST_SUITE_P(Rows, SyncTrouble, ::testing::ValuesIn(kTroubles),
                         [](const ::testing::TestParamInfo<Trouble>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace launcher
