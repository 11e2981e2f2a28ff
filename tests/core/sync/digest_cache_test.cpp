// A start on an unchanged client trusts what the digest cache remembers; anything that
// changed a file, or a cache that cannot be trusted, means reading again.
#include "core/sync/digest_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/build_settings.h"
#include "core/sync/update_worker.h"
#include "platform/launcher_files.h"
#include "support/error_printer.h"
#include "support/launcher_server.h"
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
        // Written long ago: a file changed in the last two seconds is never trusted.
        for (const auto& e : fs::recursive_directory_iterator("WoWClient"))
            if (e.is_regular_file())
                fs::last_write_time(e.path(), fs::file_time_type::clock::now() - 1h);
        startLauncherServer();
    }

    // Runs the worker to the end of the sync; the number of downloads it made.
    std::size_t sync(bool verifyAll = false) {
        std::size_t before = server.requestCount(kDownloadPath);
        test::RecordingView view;
        StartOptions start;
        start.verifyAll = verifyAll;
        runUpdateWorker(*client, launcherBuild(), start, view, view);
        EXPECT_TRUE(view.waitUntil([](auto& v) { return v.finished == 1; }));
        return server.requestCount(kDownloadPath) - before;
    }

    static std::string embeddedGame() {
        auto data = launcherBuild().gameExe;
        return {reinterpret_cast<const char*>(data.data()), data.size()};
    }
};

TEST_F(DigestCacheSync, AnUnchangedFileIsNotReadAgainUntilAFullCheckIsAsked) {
    EXPECT_EQ(sync(), 0u);
    ASSERT_TRUE(fs::exists(kDigestCacheFile));
    corruptInPlace("WoWClient/Data/a.mpq");  // unseen without a read
    EXPECT_EQ(sync(), 0u) << "taken from the cache, not read";
    EXPECT_EQ(sync(/*verifyAll=*/true), 1u) << "--verify reads every file";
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

TEST_F(DigestCacheSync, AnUnreadableCacheIsIgnored) {
    EXPECT_EQ(sync(), 0u);
    writeFile(kDigestCacheFile, "{\"version\": 7, garbage");
    corruptInPlace("WoWClient/Data/a.mpq");
    EXPECT_EQ(sync(), 1u) << "every file read again";
}

TEST(DigestCache, OnlyAFreshCacheOfThisVersionIsTrusted) {
    test::TempDirFixture dir;
    FileInfo info{100, 1'600'000'000'000'000'000, 1, 42, true};
    const DigestCache::Clock::time_point written = DigestCache::Clock::now() - 1h;
    {
        DigestCache cache("1.0.1");
        cache.record("WoWClient/a", info, std::string(64, 'f'));
        ASSERT_EQ(cache.save("cache.json", written), std::nullopt);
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
    FileInfo touched = info;
    touched.modifiedNs += 1;
    EXPECT_FALSE(cache.lookup("WoWClient/a", touched)) << "a nanosecond is a change";
}

}  // namespace
}  // namespace launcher
