#include "core/startup/update_worker.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/net/protocol.h"
#include "core/release/release_trust.h"
#include "core/sync/ask_again.h"
#include "core/sync/client_facts.h"
#include "core/sync/digest_cache.h"
#include "platform/client_path.h"
#include "platform/launcher_files.h"
#include "platform/utf8_path.h"
#include "support/sync_fixture.h"
#include "support/test_build.h"
#include "support/test_keys.h"

namespace launcher {
namespace {

using test::readFile;
using test::sha256Hex;
using test::writeFile;

class UpdateWorker : public test::SyncFixture {
protected:
    // The whole start: the records, then the client's sync.
    std::string run() {
        return runToEnd([this] {
            runUpdateWorker(*client, build, ClientInstall::besideLauncher(), start, view, view);
        });
    }
    std::string runUntil(const std::function<bool()>& settled) {
        return runUntilSettled(
            [this](std::stop_token stop) {
                runUpdateWorker(*client, build, ClientInstall::besideLauncher(), start, view, view,
                                stop);
            },
            settled);
    }

    // Tells the digest cache that `key`'s bytes now on disk are `trusted` (as after bit
    // rot, or a change behind its back), under the path and with the facts a start uses (on
    // Windows, backslashes and the folder read's own facts). A file is kept in the cache
    // only once its last change is two seconds old: this waits for that.
    void cacheTrusts(const std::string& key, const std::string& trusted) {
        std::this_thread::sleep_for(DigestCache::kRacyWindow + std::chrono::milliseconds(100));
        DigestCache cache(build.version);
        cache.load(kDigestCacheFile);
        const std::string path = ClientInstall::besideLauncher().filePath(key);
        ClientFacts facts(kClientFolderName);
        std::optional<FileInfo> now = facts.take(utf8Path(path));
        ASSERT_TRUE(now);
        cache.record(path, *now, sha256Hex(trusted));
        ASSERT_EQ(cache.save(kDigestCacheFile), Status::Ok());
    }

    StartOptions start;
};

// A build with a release key reads the release, not the version record, syncs the list it
// names by digest, keeps the release taken, and asks again later for one small answer
// while nothing changed.
TEST_F(UpdateWorker, AReleasedStartTakesTheListItNamesAndAsksAgainCheaply) {
    files = {{"a.bin", "A"}, {"Data/b.bin", "B"}};
    const test::KeyPair key = test::newKeyPair();
    LauncherBuild released = build;
    released.releaseKey = key.publicPem;
    startLauncherServer();
    setRelease(test::signedRelease(key.privatePem, 3, listBody()));
    std::optional<WholeClientFacts> whole;
    runToEnd([&] {
        runUpdateWorker(*client, released, ClientInstall::besideLauncher(), start, view, view, {},
                        nullptr, [&](const WholeClientFacts& facts) { whole = facts; });
    });
    ASSERT_TRUE(whole);
    EXPECT_EQ(readFile("WoWClient/Data/b.bin"), "B");
    EXPECT_EQ(server.requestCount(kVersionPath), 0u) << "the release is all it reads";
    EXPECT_EQ(server.requestCount(kDownloadPath), 0u) << "files by digest";
    EXPECT_EQ(loadReleaseState(kReleaseStateFile).highest, 3u);
    ASSERT_TRUE(whole->askAgain);
    EXPECT_FALSE(whole->askAgain({})) << "nothing changed";

    const std::string next = R"({"files":{"a.bin":")" + sha256Hex("A2") + R"("}})";
    setRelease(test::signedRelease(key.privatePem, 4, listBody(), {LAUNCHER_TEST_VERSION}, next));
    std::optional<Announcement> now = whole->askAgain({});
    ASSERT_TRUE(now && now->next);
    EXPECT_EQ(now->next->sha256, sha256Hex(next));
    EXPECT_EQ(loadReleaseState(kReleaseStateFile).highest, 4u) << "the release asked again is kept";
    std::size_t tagged = 0;
    for (const auto& request : server.requests())
        tagged += request.path == kReleasePath && request.headers.count("If-None-Match") > 0;
    EXPECT_EQ(tagged, 2u) << "each return asks with the tag of the answer before";
}

// The mirrors the version record names share the downloads; one that is out of reach
// costs nothing but a try.
TEST_F(UpdateWorker, TheVersionRecordsMirrorsShareTheDownloads) {
    for (int i = 0; i < 8; ++i)
        files["Data/f" + std::to_string(i) + ".mpq"] = std::string(5000, 'a' + i);
    test::TestServer mirror;
    mirror.http().Get(kDownloadPath, [this](const httplib::Request& req, httplib::Response& res) {
        auto file = files.find(req.get_param_value("file"));
        if (file == files.end())
            res.status = 404;
        else
            res.set_content(file->second, "application/octet-stream");
    });
    mirror.start();
    const std::string away = "https://localhost:" + std::to_string(test::closedPort());
    versionBody = R"({"version":")" + build.version + R"(","mirrors":[")" + mirror.baseUrl() +
                  R"(",")" + away + R"("]})";
    startLauncherServer();
    // The tests' short waits (an answer within 400 ms, no byte for 2 s) rightly move a file
    // whose answer a loaded machine starts late (seen once under Wine), and the move is a
    // second request: not what this test counts. With the release's waits only the origin
    // out of reach is passed over.
    ServerSettings patient = server.settings();
    const ServerSettings release;
    patient.answerWithin = release.answerWithin;
    patient.paceWindow = release.paceWindow;
    patient.stallTimeout = release.stallTimeout;
    client = std::make_unique<HttpClient>(patient);

    run();
    for (const auto& [key, content] : files)
        EXPECT_EQ(readFile("WoWClient/" + key), content) << key;
    EXPECT_GT(mirror.requestCount(kDownloadPath), 0u);
    EXPECT_GT(server.requestCount(kDownloadPath), 0u);
    EXPECT_EQ(mirror.requestCount(kDownloadPath) + server.requestCount(kDownloadPath), files.size())
        << "each file fetched once, the origin out of reach passed over";
    client.reset();  // its open connections would hold the mirror's stop
}

TEST_F(UpdateWorker, AServerOutOfReachCanBeTriedAgainFromTheDialog) {
    ServerSettings nowhere = server.settings();
    nowhere.baseUrl = "https://127.0.0.1:" + std::to_string(test::closedPort());
    // Never destroyed: the try started from the dialog runs on a detached thread of its
    // own, as in the launcher, which ends without destroying anything.
    static const HttpClient& unreachable = *new HttpClient(nowhere);
    testing::internal::CaptureStdout();
    static std::atomic<int> newsAsked{0};  // outlives the detached try, as above
    runUpdateWorker(unreachable, build, ClientInstall::besideLauncher(), start, view, view, {},
                    [] { ++newsAsked; });
    std::function<void()> retry;
    {
        std::lock_guard lock(view.mutex);
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_TRUE(view.errors[0].starts_with("ошибка выполнения запроса: ")) << view.errors[0];
        retry = view.errorRetry;
    }
    ASSERT_TRUE(retry) << "a failure to reach the server may pass";
    retry();  // the start runs again, and fails again the same way
    EXPECT_TRUE(view.waitUntil([](auto& v) { return v.errors.size() == 2; }));
    EXPECT_EQ(newsAsked, 1) << "the news, which did not come either, is asked for again";
    (void)testing::internal::GetCapturedStdout();
}

// An overloaded server (503 on the records) delays the start, saying so, and never ends it
// in a dialog or an update from an empty record.
TEST_F(UpdateWorker, AnOverloadedServerDelaysTheStartButDoesNotStopIt) {
    files = {{"a.bin", "A"}};
    versionFailures = 2;
    listFailures = 3;
    startLauncherServer();
    std::string out = run();
    EXPECT_EQ(readFile("WoWClient/a.bin"), "A");
    EXPECT_TRUE(view.errors.empty());
    bool said = false;
    for (const std::string& status : view.statuses) {
        said = said || status.starts_with("сервер временно не отвечает, повтор через ");
        EXPECT_EQ(status.find("нет связи"), std::string::npos) << status;
    }
    EXPECT_TRUE(said);
    EXPECT_EQ(view.statuses.back(), "");
    EXPECT_EQ(server.requestCount(kVersionPath), 3u);
    EXPECT_NE(out.find("Сервер снова отвечает"), std::string::npos) << out;
}

// "Повторить сейчас" during the start's countdown: the wait of an hour ends at once and
// the record is asked for again; a press after the wait finds nothing to cut.
TEST_F(UpdateWorker, TheCountdownEndsWhenThePlayerWillNotWait) {
    std::atomic<bool> ended{false};
    std::thread waiting([&] {
        EXPECT_FALSE(waitCountingDown(view, Cause::ServerFailing, std::chrono::hours(1), {}));
        ended = true;
    });
    ASSERT_TRUE(view.waitUntil([](auto& v) { return static_cast<bool>(v.retry); }));
    std::function<void()> now;
    {
        std::lock_guard lock(view.mutex);
        EXPECT_TRUE(view.statuses.back().starts_with("сервер временно не отвечает, повтор через "))
            << view.statuses.back();
        now = view.retry;
    }
    now();
    waiting.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(view.statuses.back(), "");
    now();  // late: harmless
}

// "Проверить файлы" reads every file whatever the digest cache says, and mends one the
// cache trusts although its bytes went bad (a disk error keeps size and times).
TEST_F(UpdateWorker, TheFileCheckReadsEveryFileAndMendsWhatTheCacheMissed) {
    files = {{"Data/a.mpq", std::string(200000, 'a')}, {"b.txt", "bee"}, {"c.txt", "sea"}};
    startLauncherServer();
    run();
    // The cache is told the damaged bytes are the listed file, as after bit rot.
    writeFile("WoWClient/b.txt", "BEE");
    cacheTrusts("b.txt", "bee");
    if (HasFatalFailure()) return;
    view.finished = 0;
    run();
    EXPECT_EQ(readFile("WoWClient/b.txt"), "BEE") << "an ordinary start trusts the cache";
    std::size_t before = server.requestCount(kDownloadPath);

    view.finished = 0;
    testing::internal::CaptureStdout();
    runFileCheck(*client, build, ClientInstall::besideLauncher(), view);
    ASSERT_TRUE(view.waitUntil([](auto& v) { return v.finished == 1; }));
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile("WoWClient/b.txt"), "bee");
    EXPECT_EQ(server.requestCount(kDownloadPath), before + 1) << "only the damaged file";
    std::lock_guard lock(view.mutex);
    EXPECT_EQ(view.statuses.back(), "проверено файлов: 3, исправлено: 1");
}

// Play found no game (a scanner took it while the window was open): the check a missing
// file calls for brings it back, reads nothing the cache vouches for, and leaves the
// status line clear for Play.
TEST_F(UpdateWorker, AMissingGameIsMendedWithoutReadingEverything) {
    files = {{"a.txt", "ay"}, {"Wow.exe", "the server's game build"}};
    startLauncherServer();
    run();
    std::size_t before = server.requestCount(kDownloadPath);
    std::filesystem::remove(test::gamePath());
    writeFile("WoWClient/a.txt", "AY");  // changed behind the cache's back: not read again
    cacheTrusts("a.txt", "ay");
    if (HasFatalFailure()) return;
    view.finished = 0;
    testing::internal::CaptureStdout();
    runFileCheck(*client, build, ClientInstall::besideLauncher(), view, {}, nullptr,
                 CheckDepth::Missing);
    ASSERT_TRUE(view.waitUntil([](auto& v) { return v.finished == 1; }));
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile(test::gamePath()), "the server's game build");
    EXPECT_EQ(readFile("WoWClient/a.txt"), "AY");
    EXPECT_EQ(server.requestCount(kDownloadPath), before + 1) << "only the game";
    std::lock_guard lock(view.mutex);
    EXPECT_EQ(view.statuses.back(), "") << "nothing left to say once Play is back";
}

// A listed game executable goes by its listed digest: the launcher's own copy is never
// written over it (and then fetched again at every start).
TEST_F(UpdateWorker, ServersGameExecutableWinsOverTheBuiltInOne) {
    files = {{"Wow.exe", "the server's game build"}};
    startLauncherServer();
    for (int start = 0; start < 2; ++start) {
        view.finished = 0;
        std::string out = run();
        EXPECT_EQ(out, "Синхронизация завершена: файлов в списке 1, скачано " +
                           std::to_string(start == 0 ? 1 : 0) + ", получено 0.0 МБ\n")
            << "start " << start;
        EXPECT_EQ(readFile(test::gamePath()), "the server's game build");
        EXPECT_TRUE((std::filesystem::status(test::gamePath()).permissions() &
                     std::filesystem::perms::owner_exec) != std::filesystem::perms::none)
            << "installed as a program";
    }
}

}  // namespace
}  // namespace launcher
