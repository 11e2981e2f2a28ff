// A start on an unchanged client trusts what the digest cache remembers; anything that
// changed a file, or a cache that cannot be trusted, means reading again.
#include "core/sync/digest_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "core/net/endpoints.h"
#include "core/sync/client_sync.h"
#include "core/sync/entry_attempt.h"
#include "core/sync/sync_entries.h"
#include "platform/client_path.h"
#include "platform/launcher_files.h"
#include "platform/utf8_path.h"
#include "support/error_printer.h"
#include "support/launcher_server.h"
#include "support/test_build.h"
#ifndef _WIN32
#include "support/open_watch.h"
#endif
#include "support/recording_view.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

// Rewrites a file's bytes in place, keeping its size, its identity and its time: only a
// read can tell.
void corruptInPlace(const fs::path& path) {
    fs::file_time_type when = fs::last_write_time(path);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f.put('#');
    f.close();
    fs::last_write_time(path, when);
}

class DigestCacheSync : public test::LauncherServerFixture {
protected:
    void SetUp() override {
        files = {{"Data/a.mpq", std::string(200000, 'a')}, {"b.txt", "bee"}};
        for (const auto& [key, content] : files) writeFile("WoWClient/" + key, content);
        writeFile(kGameExecutable, embeddedGame());
        startLauncherServer();
    }

    // One sync of the client to its end; the number of downloads it made.
    std::size_t sync(bool verifyAll = false) {
        std::size_t before = server.requestCount(kDownloadPath);
        test::RecordingView view;
        syncClient(*client, getFileList(*client), test::testBuild().version,
                   test::testBuild().gameExe, {.verifyAll = verifyAll, .now = now}, view);
        EXPECT_EQ(view.finished, 1);
        return server.requestCount(kDownloadPath) - before;
    }

    // A file changed in the two seconds before the cache is written is never trusted, and
    // no program can set a change time back: the cache's clock runs ahead instead, as if
    // the files had aged.
    std::function<DigestCache::Clock::time_point()> now = [] {
        return DigestCache::Clock::now() + 10s;
    };

    static std::string embeddedGame() { return test::testGameBytes(); }
};

// Plants a wrong digest for `key` in the cache file, its facts kept: a sync that trusts
// the entry believes it, one that reads the file does not.
void lieInCache(const std::string& key) {
    nlohmann::json cache = nlohmann::json::parse(readFile(kDigestCacheFile));
    nlohmann::json& entry = cache["files"][clientFilePath(key)];
    ASSERT_TRUE(entry.is_array()) << cache.dump();
    entry.back() = std::string(64, '0');
    writeFile(kDigestCacheFile, cache.dump());
}

TEST_F(DigestCacheSync, AnUnchangedFileIsNotReadAgainUntilAFullCheckIsAsked) {
    EXPECT_EQ(sync(), 0u);
    ASSERT_TRUE(fs::exists(kDigestCacheFile));
    lieInCache("Data/a.mpq");
    EXPECT_EQ(sync(), 1u) << "the cache's word taken, the file not read";
    lieInCache("b.txt");
    EXPECT_EQ(sync(/*verifyAll=*/true), 0u) << "--verify reads every file";
    EXPECT_EQ(readFile("WoWClient/Data/a.mpq"), files["Data/a.mpq"]);
}

TEST_F(DigestCacheSync, AFileEditedInPlaceWithItsTimePutBackIsReadAgain) {
    EXPECT_EQ(sync(), 0u);
    corruptInPlace("WoWClient/Data/a.mpq");  // size, identity and time as they were
    EXPECT_EQ(sync(), 1u) << "the change time tells";
    EXPECT_EQ(readFile("WoWClient/Data/a.mpq"), files["Data/a.mpq"]);
}

TEST_F(DigestCacheSync, AFileReplacedWithTheSameSizeAndTimeIsReadAgain) {
    EXPECT_EQ(sync(), 0u);
    fs::file_time_type when = fs::last_write_time("WoWClient/b.txt");
    writeFile("WoWClient/b.new", "BEE");  // another file: another identity
    fs::rename("WoWClient/b.new", "WoWClient/b.txt");
    fs::last_write_time("WoWClient/b.txt", when);
    EXPECT_EQ(sync(), 1u);
    EXPECT_EQ(readFile("WoWClient/b.txt"), "bee");
}

TEST_F(DigestCacheSync, AnUnreadableCacheIsIgnoredAndRewritten) {
    EXPECT_EQ(sync(), 0u);
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    const std::string cases[] = {
        "{\"version\": 7, garbage",
        "{\"version\":\"" LAUNCHER_TEST_VERSION "\",\"written\":1,\"files\":" + deep + "}",
        std::string(DigestCache::kMaxFileSize + 1, ' ') + "{}",
    };
    for (const std::string& text : cases) {
        writeFile(kDigestCacheFile, text);
        EXPECT_EQ(sync(), 0u) << "every file read again, none fetched";
        EXPECT_LT(fs::file_size(kDigestCacheFile), 4096u) << "rewritten";
        lieInCache("b.txt");  // the new cache is one this launcher reads
    }
}

#ifndef _WIN32  // inotify; under Wine the end-to-end test watches from the host
// A start asks the cache with the facts that reading each folder once gave: on an
// unchanged client no client file is opened, and a file the cache does not clear (a new
// folder's included) is read, and only that one.
TEST_F(DigestCacheSync, AStartOpensOnlyTheFilesTheCacheDoesNotClear) {
    EXPECT_EQ(sync(), 0u);  // fills the cache
    struct Case {
        const char* name;
        std::function<void()> change;
        std::map<std::string, int> opened;
    };
    const Case cases[] = {
        {"unchanged", [] {}, {}},
        {"a file written again with the same bytes",
         [] { writeFile("WoWClient/b.txt", "bee"); },
         {{"b.txt", 1}}},
        {"a file in a folder the cache does not know",
         [this] {
             files["Sounds/new.wav"] = "new";
             writeFile("WoWClient/Sounds/new.wav", "new");
         },
         {{"Sounds/new.wav", 1}}},
        {"unchanged again", [] {}, {}},
    };
    for (const Case& c : cases) {
        c.change();
        test::OpenWatch watch("WoWClient");
        EXPECT_EQ(sync(), 0u) << c.name;
        EXPECT_EQ(watch.opened(), c.opened) << c.name;
    }
}
#endif

// A first sync shorter than the window in which a change could go unseen: the cache is
// saved again once the files are old enough, so the next start reads none of them.
TEST_F(DigestCacheSync, AShortFirstSyncIsKnownToTheNextStart) {
    now = DigestCache::Clock::now;
    fs::remove_all("WoWClient");
    EXPECT_EQ(sync(), files.size());
    nlohmann::json cache = nlohmann::json::parse(readFile(kDigestCacheFile));
    for (const auto& [key, content] : files)
        EXPECT_TRUE(cache["files"].contains(clientFilePath(key))) << key << ": " << cache.dump();
    EXPECT_TRUE(cache["files"].contains(kGameExecutable)) << cache.dump();
}

TEST_F(DigestCacheSync, FilesTheSyncInstalledAreKnownToTheNextStart) {
    fs::remove_all("WoWClient");
    DigestCache cache(LAUNCHER_TEST_VERSION);
    test::RecordingView view;
    ByteCounter downloaded{0};
    SyncRun run(*client, view, downloaded, {.cache = &cache});
    Result<FileList> list = getFileList(*client);
    ASSERT_TRUE(list.ok());
    syncEntries(tasksFor(list.value()), run);
    ASSERT_EQ(server.requestCount(kDownloadPath), files.size());
    // Saved once the files are older than the window in which a change could go unseen.
    ASSERT_EQ(cache.save("cache.json", DigestCache::Clock::now() + 10s), Status::Ok());

    DigestCache next(LAUNCHER_TEST_VERSION);
    next.load("cache.json", DigestCache::Clock::now() + 10s);
    for (const auto& [key, content] : files) {
        Result<FileInfo> info = fileInfo(utf8Path(clientFilePath(key)));
        ASSERT_TRUE(info.ok()) << key;
        EXPECT_EQ(next.lookup(clientFilePath(key), info.value()), test::sha256Hex(content)) << key;
    }
}

TEST(DigestCache, OnlyAFreshCacheOfThisVersionIsTrusted) {
    test::TempDirFixture dir;
    FileInfo info{.size = 100,
                  .modifiedNs = 1'600'000'000'000'000'000,
                  .changedNs = 1'600'000'000'000'000'000,
                  .device = 1,
                  .inode = 42,
                  .links = 1,
                  .regular = true};
    const DigestCache::Clock::time_point written = DigestCache::Clock::now() - 1h;
    {
        DigestCache cache("1.0.1");
        cache.record("WoWClient/a", info, std::string(64, 'f'));
        ASSERT_EQ(cache.save("cache.json", written), Status::Ok());
    }
    struct Case {
        const char* version;
        std::chrono::hours age;
        bool trusted;
    };
    const Case cases[] = {{"1.0.1", 1h, true},
                          {"1.0.2", 1h, false},
                          {"1.0.1", 24h * 7 + 2h, false},
                          {"1.0.1", -2h, false}};
    for (const Case& c : cases) {
        DigestCache cache(c.version);
        cache.load("cache.json", written + c.age);
        EXPECT_EQ(cache.lookup("WoWClient/a", info).has_value(), c.trusted)
            << c.version << " " << c.age.count() << " h";
    }
    DigestCache cache("1.0.1");
    cache.load("cache.json", written);
    for (std::int64_t FileInfo::*time : {&FileInfo::modifiedNs, &FileInfo::changedNs}) {
        FileInfo touched = info;
        touched.*time += 1;
        EXPECT_FALSE(cache.lookup("WoWClient/a", touched)) << "a nanosecond is a change";
    }
}

}  // namespace
}  // namespace launcher
