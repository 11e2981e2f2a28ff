// The next client version fetched ahead against the reference server (a process) that
// announces it, then the switch: what was held is checked and put in place with no
// request for its body.
#include <gtest/gtest.h>

#include <thread>

#include "core/net/endpoints.h"
#include "core/startup/background_preload.h"
#include "core/sync/client_sync.h"
#include "core/sync/digest_cache.h"
#include "core/sync/held_files.h"
#include "core/sync/preload.h"
#include "platform/launcher_files.h"
#include "platform/utf8_path.h"
#include "support/child_process.h"
#include "support/launcher_server.h"
#include "support/recording_view.h"
#include "support/reference_server.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::noise;
using test::readFile;
using test::writeFile;

constexpr std::size_t kBig = std::size_t{5} * 1024 * 1024;  // indexed from 4 MiB

// The held files (whole or under way) in the player's client folder.
std::vector<fs::path> heldFiles() {
    std::vector<fs::path> held;
    for (const auto& e : fs::recursive_directory_iterator(kClientFolderName))
        if (isHeldFileName(e.path().filename().string())) held.push_back(e.path());
    return held;
}

class Preload : public ::testing::Test, public test::TempDirFixture {
protected:
    // The current version (cur/), the next one (next/): a large file with a few blocks
    // changed, a small one changed, one added, one the same; the player holds cur/.
    void SetUp() override {
        std::string big = noise(kBig, 1);
        writeFile("cur/Data/big.MPQ", big);
        for (std::size_t at = 4000; at < kBig; at += kBig / 8) big[at] ^= 1;
        writeFile("next/Data/big.MPQ", big);
        writeFile("cur/small.txt", "one");
        writeFile("next/small.txt", "two");
        writeFile("next/Data/added.bin", noise(2 * 1024 * 1024, 2));
        writeFile("cur/same.txt", "same");
        writeFile("next/same.txt", "same");
        fs::copy("cur", kClientFolderName, fs::copy_options::recursive);
    }

    // `announced`: --next-client next.
    void serve(const std::string& client, bool announced) {
        server_.reset();
        server_.emplace(dir(), client,
                        announced ? std::vector<std::string>{"--next-client", "next"}
                                  : std::vector<std::string>{});
        ASSERT_TRUE(server_->listening()) << server_->err();
        client_ = std::make_unique<HttpClient>(server_->settings());
    }

    PreloadOutcome preload(PreloadOptions options = {}, const std::stop_token& stop = {},
                           const ClientInstall& install = ClientInstall::besideLauncher()) {
        Result<FileList> current = getFileList(*client_);
        EXPECT_TRUE(current.ok());
        return preloadNextVersion(*client_, install, current.value(), options, view, stop);
    }

    // The start after the switch; whether it ended whole.
    bool startAfterSwitch() {
        test::RecordingView start;
        return syncClient(*client_, getFileList(*client_), "1", {},
                          {.install = ClientInstall::besideLauncher()}, start);
    }

    std::size_t downloadsServed() {
        std::size_t n = 0;
        const std::string log = server_->err();
        for (std::size_t at = 0; (at = log.find("download ", at)) != std::string::npos; ++at) ++n;
        return n;
    }

    void expectClientIs(const std::string& folder) {
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            if (!e.is_regular_file()) continue;
            fs::path key = e.path().lexically_relative(folder);
            EXPECT_TRUE(readFile(kClientFolderName / key) == readFile(e.path())) << key;
        }
    }

    std::optional<test::ReferenceServer> server_;
    std::unique_ptr<HttpClient> client_;
    test::RecordingView view;
};

// The next version's keys go through the one rule too: a key that names no file of the
// client (the folder itself, nothing, a climb out) gets no held file, which would land
// beside the client folder.
TEST(PreloadKeys, OnlyKeysThatNameAClientFileAreHeld) {
    const std::string digest = test::sha256Hex("next");
    FileList next{.Files = FileMap{{"", digest},
                                   {".", digest},
                                   {"Data/..", digest},
                                   {"../outside.txt", digest},
                                   {"Data/./a.txt", digest}}};
    std::vector<SyncTask> tasks = preloadTasks(FileList{}, next, ClientInstall::besideLauncher());
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].relative, "Data/a.txt");
    const fs::path folder = fs::absolute(kClientFolderName).lexically_normal();
    const fs::path held = fs::absolute(tasks[0].target).lexically_normal();
    EXPECT_EQ(held.parent_path(), folder / "Data") << held;
}

TEST_F(Preload, HeldAheadThenPutInPlaceAtTheSwitchWithoutItsBodies) {
    serve("cur", true);
    PreloadOutcome first = preload();
    ASSERT_EQ(first.end, PreloadEnd::Held);
    expectClientIs("cur");  // nothing installed before the switch
    EXPECT_EQ(heldFiles().size(), 3u) << "big, small and added; not the same one";
    EXPECT_LT(first.received, 2 * 1024 * 1024 + kBig / 10) << "the large file as a patch";
    ASSERT_FALSE(view.preloadTexts.empty());
    EXPECT_EQ(view.preloadTexts.back(), "обновление загружено: 7.0 из 7.0 МБ");
    EXPECT_FALSE(view.preloadUnderWay);
    EXPECT_EQ(preload().received, 0u) << "what is held is not fetched again";

    serve("next", false);  // the switch
    ASSERT_TRUE(startAfterSwitch());
    expectClientIs("next");
    EXPECT_EQ(downloadsServed(), 0u) << server_->err();
    EXPECT_TRUE(heldFiles().empty());
}

// A client the player keeps elsewhere: the held files lie beside its files, and the switch
// there fetches nothing.
TEST_F(Preload, AChosenClientFolderHoldsItsOwnNextVersion) {
    const fs::path chosen = fs::absolute("disk2/wow");
    fs::create_directories(chosen.parent_path());
    fs::rename(kClientFolderName, chosen);
    const ClientInstall install(chosen.string());
    serve("cur", true);
    ASSERT_EQ(preload({}, {}, install).end, PreloadEnd::Held) << view.preloadTexts.back();
    EXPECT_EQ(view.preloadTexts.back(), "обновление загружено: 7.0 из 7.0 МБ");
    EXPECT_FALSE(fs::exists(kClientFolderName));

    serve("next", false);  // the switch
    test::RecordingView start;
    ASSERT_TRUE(syncClient(*client_, getFileList(*client_), "1", {}, {.install = install}, start));
    EXPECT_EQ(downloadsServed(), 0u) << server_->err();
    for (const auto& e : fs::recursive_directory_iterator("next")) {
        if (!e.is_regular_file()) continue;
        EXPECT_TRUE(readFile(chosen / e.path().lexically_relative("next")) == readFile(e.path()))
            << e.path();
    }
}

// What becomes of the held files when the announcement changes before the switch.
TEST_F(Preload, HeldFilesFollowTheAnnouncement) {
    struct Case {
        const char* name;
        std::function<void()> change;
        PreloadEnd end;
        std::size_t held;
    };
    const Case cases[] = {
        {"withdrawn", [] {}, PreloadEnd::NoneAnnounced, 0},
        {"one file changed again", [] { writeFile("next/small.txt", "three"); }, PreloadEnd::Held,
         3},
    };
    for (const Case& c : cases) {
        fs::remove_all(kClientFolderName);
        fs::copy("cur", kClientFolderName, fs::copy_options::recursive);
        writeFile("next/small.txt", "two");
        serve("cur", true);
        ASSERT_EQ(preload().end, PreloadEnd::Held) << c.name;
        c.change();
        serve("cur", c.end != PreloadEnd::NoneAnnounced);
        EXPECT_EQ(preload().end, c.end) << c.name;
        EXPECT_EQ(heldFiles().size(), c.held) << c.name;
        expectClientIs("cur");
        serve("next", false);
        ASSERT_TRUE(startAfterSwitch()) << c.name;
        expectClientIs("next");
        EXPECT_TRUE(heldFiles().empty()) << c.name;
    }
}

// The bytes held so far of the added file.
std::uint64_t heldOfAdded() {
    std::uint64_t held = 0;
    std::error_code ec;
    for (const fs::path& p : heldFiles())
        if (p.string().find("added.bin") != std::string::npos) held += fs::file_size(p, ec);
    return ec ? 0 : held;
}

// Stopped midway (the player's check, a closed window): the next run goes on from what
// was fetched.
TEST_F(Preload, AStoppedPreloadIsContinued) {
    serve("cur", true);
    client_->controls().setSpeedLimit(256 * 1024);  // time to stop it midway
    std::stop_source stop;
    std::jthread stopper([&] {
        test::waitFor([&] { return heldOfAdded() >= 128 * 1024; }, 30s);
        stop.request_stop();
    });
    EXPECT_EQ(preload({}, stop.get_token()).end, PreloadEnd::Stopped);
    const std::uint64_t held = heldOfAdded();
    ASSERT_GE(held, 128u * 1024);
    ASSERT_LT(held, 2u * 1024 * 1024) << "stopped before the file was whole";
    client_->controls().setSpeedLimit(0);
    PreloadOutcome rest = preload();
    EXPECT_EQ(rest.end, PreloadEnd::Held);
    EXPECT_LE(rest.received, 2 * 1024 * 1024 - held + kBig / 10) << "the rest only";
}

// The disk keeps the margin: the pre-load fetches what fits, largest first, and the line
// says truly what it holds; the check uses the disk it is given.
TEST_F(Preload, ItFetchesWhatFitsAboveTheMargin) {
    serve("cur", true);
    constexpr std::uint64_t kMargin = std::uint64_t{1} << 30;
    constexpr std::uint64_t kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        std::uint64_t free;
        PreloadEnd end;
        std::size_t held;  // held files after it
        const char* said;
    };
    const Case cases[] = {
        {"no room", kMargin, PreloadEnd::DiskShort, 0,
         "обновление загружено: 0.0 из 7.0 МБ, на остальное не хватает места на диске"},
        {"room for all but the large file", kMargin + 3 * kMiB, PreloadEnd::DiskShort, 2,
         "обновление загружено: 2.0 из 7.0 МБ, на остальное не хватает места на диске"},
        {"room for all", kMargin + 64 * kMiB, PreloadEnd::Held, 3,
         "обновление загружено: 7.0 из 7.0 МБ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreloadOptions options;
        options.freeSpace = [free = c.free](const fs::path&) -> Result<std::uint64_t> {
            return free;
        };
        testing::internal::CaptureStdout();
        EXPECT_EQ(preload(options).end, c.end);
        (void)testing::internal::GetCapturedStdout();
        EXPECT_EQ(heldFiles().size(), c.held);
        ASSERT_FALSE(view.preloadTexts.empty());
        EXPECT_EQ(view.preloadTexts.back(), c.said);
    }
}

// Only a held file whose digest checks counts as pre-loaded: one planted with the listed
// size, or emptied, is fetched again by the pre-load and never taken at the switch.
TEST_F(Preload, OnlyAVerifiedHeldFileCounts) {
    serve("cur", true);
    ASSERT_EQ(preload().end, PreloadEnd::Held);
    std::vector<fs::path> held = heldFiles();
    ASSERT_EQ(held.size(), 3u);
    for (const fs::path& file : held) {
        if (file.string().find("small.txt") != std::string::npos)
            writeFile(file, "TWO");  // the listed size, other bytes
        if (file.string().find("added.bin") != std::string::npos) writeFile(file, "");
    }
    std::this_thread::sleep_for(DigestCache::kRacyWindow + 100ms);
    PreloadOutcome again = preload({.heldDigests = kHeldDigestsFile, .launcherVersion = "1"});
    EXPECT_EQ(again.end, PreloadEnd::Held);
    EXPECT_GE(again.received, 2u * 1024 * 1024) << "both fetched again";
    EXPECT_EQ(
        readFile(heldFilePath(utf8Path("WoWClient/small.txt"), test::sha256Hex("two")).value()),
        "two");

    for (const fs::path& file : heldFiles())
        if (file.string().find("small.txt") != std::string::npos) writeFile(file, "TWO");
    serve("next", false);  // the switch
    testing::internal::CaptureStdout();
    ASSERT_TRUE(startAfterSwitch());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Файлов обновления, загруженных заранее: 2\n"), std::string::npos) << out;
    expectClientIs("next");
    EXPECT_EQ(downloadsServed(), 1u) << "the planted one alone";
}

// The background runner: a stop (the player's check comes first) ends its downloads
// before they are whole, keeping what came.
TEST_F(Preload, TheBackgroundPreloadYieldsAtOnce) {
    serve("cur", true);
    client_->controls().setSpeedLimit(128 * 1024);  // the added file would take 16 s
    Result<FileList> current = getFileList(*client_);
    ASSERT_TRUE(current.ok());
    BackgroundPreload background(*client_, view, {});
    background.start({.current = current.value(), .install = ClientInstall::besideLauncher()});
    ASSERT_TRUE(test::waitFor([&] { return heldOfAdded() > 0; }, 20s));
    background.stop();
    const std::uint64_t held = heldOfAdded();
    EXPECT_GT(held, 0u) << "what came is kept";
    EXPECT_LT(held, 2u * 1024 * 1024) << "not waited for to the end";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(heldOfAdded(), held) << "nothing after the stop";
}

// An open launcher comes back to the server every 15 to 30 minutes: an announcement made
// after it started is fetched at the first return after it, on the test's clock; while
// nothing changed, nothing more is asked.
TEST_F(Preload, AnAnnouncementMadeWhileTheWindowIsOpenIsFetchedWithinTheInterval) {
    serve("cur", true);
    Result<FileList> current = getFileList(*client_);
    Result<std::optional<FileList>> next = getNextFileList(*client_);
    ASSERT_TRUE(current.ok() && next.ok() && next.value());
    const NamedRecord named{next.value()->bodySha256, next.value()->bodySize};

    std::atomic<std::int64_t> clockMs{0};  // the test's time, passed on by each wait
    std::atomic<std::int64_t> announcedAtMs{-1};
    std::atomic<int> asked{0};
    PreloadPolling polling{
        .interval = randomPollInterval,
        .wait = [&](std::chrono::milliseconds pause, const std::stop_token& stop) {
            clockMs += pause.count();
            std::this_thread::sleep_for(5ms);
            return stop.stop_requested();
        }};
    BackgroundPreload background(*client_, view, {}, polling);
    background.start({.current = current.value(),
                      .announcement = {.fromRelease = true},  // none when the window opened
                      .askAgain = [&](const std::stop_token&) -> std::optional<Announcement> {
                          // The operators announce the next version 40 minutes in.
                          ++asked;
                          if (clockMs < 40 * 60 * 1000) return std::nullopt;  // unchanged: a 304
                          if (announcedAtMs < 0) announcedAtMs = clockMs.load();
                          return Announcement{.fromRelease = true, .next = named};
                      },
                      .install = ClientInstall::besideLauncher()});
    ASSERT_TRUE(test::waitFor([&] { return heldFiles().size() == 3; }, 20s));
    background.stop();
    EXPECT_GE(announcedAtMs.load(), 40 * 60 * 1000);
    EXPECT_LE(announcedAtMs.load(), 70 * 60 * 1000) << "within one interval of the announcement";
    EXPECT_GE(asked.load(), 2) << "asked while nothing changed, too";
    for (int i = 0; i < 100; ++i) {
        auto pause = randomPollInterval();
        EXPECT_GE(pause, 15min);
        EXPECT_LE(pause, 30min);
    }
}

}  // namespace
}  // namespace launcher
