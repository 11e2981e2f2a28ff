// A start on an unchanged client trusts what the digest cache remembers; anything that
// changed a file, or a cache that cannot be trusted, means reading again. And the check
// of a file against its digest when it is read.
#include "core/sync/digest_cache.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "core/crypto/file_digest.h"
#include "core/crypto/sha256.h"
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
        writeFile(test::gamePath(), embeddedGame());
        startLauncherServer();
    }

    // One sync of the client to its end; the number of downloads it made.
    std::size_t sync(bool verifyAll = false) {
        std::size_t before = server.requestCount(kDownloadPath);
        test::RecordingView view;
        syncClient(
            *client, getFileList(*client), test::testBuild().version, test::testBuild().gameExe,
            {.install = ClientInstall::besideLauncher(), .verifyAll = verifyAll, .now = now}, view);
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
    nlohmann::json& entry = cache["files"][ClientInstall::besideLauncher().filePath(key)];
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
        EXPECT_TRUE(cache["files"].contains(ClientInstall::besideLauncher().filePath(key)))
            << key << ": " << cache.dump();
    EXPECT_TRUE(cache["files"].contains(test::gamePath())) << cache.dump();
}

TEST_F(DigestCacheSync, FilesTheSyncInstalledAreKnownToTheNextStart) {
    fs::remove_all("WoWClient");
    DigestCache cache(LAUNCHER_TEST_VERSION);
    test::RecordingView view;
    ByteCounter downloaded{0};
    SyncRun run(*client, view, downloaded,
                {.install = ClientInstall::besideLauncher(), .cache = &cache});
    Result<FileList> list = getFileList(*client);
    ASSERT_TRUE(list.ok());
    syncEntries(tasksFor(list.value(), ClientInstall::besideLauncher()), run);
    ASSERT_EQ(server.requestCount(kDownloadPath), files.size());
    // Saved once the files are older than the window in which a change could go unseen.
    ASSERT_EQ(cache.save("cache.json", DigestCache::Clock::now() + 10s), Status::Ok());

    DigestCache next(LAUNCHER_TEST_VERSION);
    next.load("cache.json", DigestCache::Clock::now() + 10s);
    for (const auto& [key, content] : files) {
        Result<FileInfo> info = fileInfo(utf8Path(ClientInstall::besideLauncher().filePath(key)));
        ASSERT_TRUE(info.ok()) << key;
        EXPECT_EQ(next.lookup(ClientInstall::besideLauncher().filePath(key), info.value()),
                  test::sha256Hex(content))
            << key;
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

// The check of a file against its listed digest, read when no cache clears it.
namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::writeFile;

const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class FileDigest : public ::testing::Test, public test::TempDirFixture {};

TEST_F(FileDigest, ComparesDigestTextExactly) {
    writeFile("abc.txt", "abc");
    writeFile("empty.bin", "");
    std::string upper = kAbcDigest;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    struct Case {
        std::string path, expected;
        bool match;
    };
    const Case cases[] = {
        {"abc.txt", kAbcDigest, true},
        {"abc.txt", upper, false},
        {"abc.txt", " " + kAbcDigest, false},
        {"abc.txt", kAbcDigest + "\n", false},
        {"abc.txt", kAbcDigest.substr(0, 63), false},
        {"empty.bin", kEmptyDigest, true},
        {"missing.bin", kEmptyDigest, false},
    };
    for (const Case& c : cases) {
        DigestCheck check = checkFileHash(c.path, c.expected);
        EXPECT_EQ(check.matches, c.match) << c.path << " " << c.expected;
        EXPECT_EQ(check.readError, Status::Ok()) << "a missing file is no read failure";
    }
}

TEST_F(FileDigest, LargeFileIsReadInBlocks) {
    std::string big(3 * kHashBlockSize + 17, 'z');
    writeFile("big.bin", big);
    const auto* bytes = reinterpret_cast<const unsigned char*>(big.data());
    EXPECT_TRUE(checkFileHash("big.bin", digestOfBytes({bytes, big.size()})).matches);
}

#ifndef _WIN32  // POSIX only
TEST_F(FileDigest, ReadFailureIsReported) {
    // A regular file whose first read fails: the process's memory at address 0.
    fs::create_symlink("/proc/self/mem", "mem");
    DigestCheck check = checkFileHash("mem", kEmptyDigest);
    EXPECT_FALSE(check.matches);
    ASSERT_FALSE(check.readError.ok());
    ASSERT_FALSE(check.readError.ok());
    EXPECT_EQ(check.readError.error().text(), "read mem: Input/output error");
}
#endif

#ifndef _WIN32  // POSIX only
TEST_F(FileDigest, OnlyRegularFilesAreReadAndNothingBlocks) {
    // A FIFO nobody writes would block an open for reading forever, /dev/zero would never
    // end, a folder cannot be read: each simply counts as different.
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    fs::create_symlink("/dev/zero", "zero");
    fs::create_directory("folder");
    for (const char* path : {"fifo", "zero", "folder"}) {
        DigestCheck check = checkFileHash(path, kEmptyDigest);
        EXPECT_FALSE(check.matches) << path;
        EXPECT_EQ(check.readError, Status::Ok()) << path;
    }
}
#endif

}  // namespace
}  // namespace launcher
