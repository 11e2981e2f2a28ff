// The sync against the reference server (a process) when the player holds another
// version of a large file: only what changed is fetched, and anything in doubt falls back
// to the whole file.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "core/delta/block_index.h"
#include "core/download/signed_download.h"
#include "core/net/endpoints.h"
#include "core/sync/attempt_memory.h"
#include "core/sync/entry_attempt.h"
#include "core/sync/sync_entries.h"
#include "platform/client_path.h"
#include "platform/utf8_path.h"
#include "support/child_process.h"
#include "support/connect_proxy.h"
#include "support/launcher_server.h"
#include "support/open_watch.h"
#include "support/recording_view.h"
#include "support/reference_server.h"
#include "support/server_fixture.h"
#include "support/test_bytes.h"

namespace launcher {
namespace {

using test::noise;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kSize = std::size_t{6} * 1024 * 1024;  // 8 KiB blocks

// One sync; the bytes it received.
std::int64_t sync(const HttpClient& client) {
    Result<FileList> list = getFileList(client);
    EXPECT_TRUE(list.ok());
    ByteCounter downloaded{0};
    test::RecordingView view;
    SyncRun run(client, view, downloaded, {.install = ClientInstall::besideLauncher()});
    syncEntries(tasksFor(list.value(), ClientInstall::besideLauncher()), run);
    return downloaded.load();
}

class DeltaSync : public ::testing::Test, public test::TempDirFixture {
protected:
    void startServer(const std::vector<std::string>& extra = {}) {
        server_.emplace(dir(), "server", extra);
        ASSERT_TRUE(server_->listening()) << server_->err();
    }
    std::unique_ptr<HttpClient> newClient() {
        return std::make_unique<HttpClient>(server_->settings());
    }

    // The server holds a new big.MPQ and the player its old version: one byte changed
    // every `step` bytes from `first`.
    struct Versions {
        std::string fresh, old;
    };
    Versions serveNewVersion(unsigned seed, std::size_t first, std::size_t step) {
        Versions v{noise(kSize, seed), ""};
        test::writeFile("server/big.MPQ", v.fresh);
        startServer();
        v.old = v.fresh;
        for (std::size_t at = first; at < kSize; at += step) v.old[at] ^= 1;
        test::writeFile("WoWClient/big.MPQ", v.old);
        return v;
    }

    std::optional<test::ReferenceServer> server_;
};

TEST_F(DeltaSync, OnlyWhatChangedIsFetchedAndTheFileIsWhole) {
    const std::string fresh = noise(kSize, 1);
    test::writeFile("server/Data/big.MPQ", fresh);
    test::writeFile("server/small.txt", "small files get no index");
    startServer();
    std::unique_ptr<HttpClient> client = newClient();
    Result<FileList> list = getFileList(*client);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list.value().Blocks,
              (FileMap{{"Data/big.MPQ", std::string(kBlocksPath) + test::sha256Hex(fresh)}}));

    std::string changed = fresh;
    for (std::size_t at = 50000; at < kSize; at += 700000) changed[at] ^= 1;
    struct Case {
        const char* name;
        std::string old;
        std::int64_t mostReceived;  // bytes
    };
    const Case cases[] = {
        {"inserted", fresh.substr(0, 3000000) + fresh.substr(3200000), 260000},
        {"deleted", fresh.substr(0, 1000000) + noise(70000, 2) + fresh.substr(1000000), 60000},
        {"changed blocks", changed, 150000},
        {"blocks moved", fresh.substr(kSize / 3) + fresh.substr(0, kSize / 3), 70000},
        {"cut short", fresh.substr(0, kSize / 2), kSize / 2 + 70000},
        {"all different", noise(kSize, 3), kSize + 70000},
        {"empty", "", kSize + 100},
    };
    for (const Case& c : cases) {
        test::writeFile("WoWClient/small.txt", "small files get no index");
        test::writeFile("WoWClient/Data/big.MPQ", c.old);
        std::int64_t received = sync(*client);
        EXPECT_TRUE(test::readFile("WoWClient/Data/big.MPQ") == fresh) << c.name;
        EXPECT_LE(received, c.mostReceived) << c.name;
        for (const auto& e : fs::directory_iterator("WoWClient/Data"))
            EXPECT_EQ(e.path().filename(), "big.MPQ") << c.name << ": no work file left";
    }
}

// The patch's own origin is out of reach: the patch goes on from the next one, not the
// whole file.
TEST_F(DeltaSync, APatchGoesOnFromTheNextOrigin) {
    const std::string fresh = serveNewVersion(7, 20000, 600000).fresh;  // 11 blocks differ
    std::unique_ptr<HttpClient> client = newClient();
    Result<FileList> list = getFileList(*client);
    ASSERT_TRUE(list.ok());
    test::RecordingView view;
    ByteCounter downloaded{0};
    const std::string gone = "https://localhost:" + std::to_string(test::closedPort());
    SyncRun run(*client, view, downloaded,
                {.install = ClientInstall::besideLauncher(),
                 .sources = {.mirrors = {gone}},
                 .firstTurn = 1});  // the turn starts at the mirror
    testing::internal::CaptureStdout();
    EXPECT_TRUE(syncEntries(tasksFor(list.value(), ClientInstall::besideLauncher()), run));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(test::readFile("WoWClient/big.MPQ") == fresh);
    EXPECT_LE(downloaded.load(), 150000) << "the changed blocks and the index";
    EXPECT_NE(out.find("Обновление big.MPQ по частям с " + gone + " не удалось: "),
              std::string::npos)
        << out;
}

// A cut connection while the ranges arrive: what arrived stays, and the rest is fetched.
TEST_F(DeltaSync, ACutRangeFetchEndsWithTheWholeFile) {
    const std::string fresh = serveNewVersion(4, 10000, 300000).fresh;  // 21 blocks differ
    test::ConnectProxy proxy;
    for (const char* name : {"NO_PROXY", "no_proxy"}) unsetenv(name);
    setenv("HTTPS_PROXY", proxy.url().c_str(), 1);
    proxy.cutTunnelAfter(1, 40000);  // the records go first, then the ranges on their own
    std::unique_ptr<HttpClient> client = newClient();
    sync(*client);
    unsetenv("HTTPS_PROXY");
    EXPECT_TRUE(test::readFile("WoWClient/big.MPQ") == fresh);
    EXPECT_GE(proxy.targets().size(), 3u) << "the cut tunnel and a new one";
}

// A launcher killed while it built the new version left the partial file at any length,
// its end perhaps half written: the next start keeps what the index confirms and goes on
// as a patch, not as a download of all the rest.
TEST_F(DeltaSync, AnInterruptedPatchStaysAPatch) {
    const auto [fresh, old] = serveNewVersion(6, 30000, 500000);  // 13 blocks differ
    std::unique_ptr<HttpClient> client = newClient();
    const fs::path partial = *partialFilePath(
        utf8Path(ClientInstall::besideLauncher().filePath("big.MPQ")), test::sha256Hex(fresh));
    std::string torn = fresh.substr(0, 2000000);
    torn[1500000] ^= 1;  // a block written wrong at the end of what was built
    struct Case {
        const char* name;
        std::string partial;
    };
    const Case cases[] = {
        {"cut at a block's end", fresh.substr(0, 983040)},
        {"cut within a block", fresh.substr(0, 1000001)},
        {"its last blocks wrong", torn},
        {"built whole, not yet installed", fresh},
        {"longer than the file", fresh + "junk"},
    };
    // What the patch costs from the start: the changed blocks and the index.
    const std::int64_t wholePatch = 13 * 8192 + 12 * 768 + 4096;
    for (const Case& c : cases) {
        test::writeFile("WoWClient/big.MPQ", old);
        test::writeFile(partial, c.partial);
        std::int64_t received = sync(*client);
        EXPECT_TRUE(test::readFile("WoWClient/big.MPQ") == fresh) << c.name;
        EXPECT_LE(received, wholePatch * 12 / 10) << c.name;
        EXPECT_FALSE(fs::exists(partial)) << c.name;
    }
}

// The built version is hashed as it is written and handed on with its lock: the install
// neither claims the partial file again nor reads it back.
TEST_F(DeltaSync, TheBuiltVersionIsInstalledWithoutAnotherOpen) {
    const std::string fresh = serveNewVersion(7, 20000, 900000).fresh;
    std::unique_ptr<HttpClient> client = newClient();
    const std::string partial =
        pathText(partialFilePath(utf8Path(ClientInstall::besideLauncher().filePath("big.MPQ")),
                                 test::sha256Hex(fresh))
                     ->filename());
    std::map<std::string, int> opened;
    {
        test::OpenWatch watch("WoWClient");
        sync(*client);
        opened = watch.opened();
    }
    EXPECT_TRUE(test::readFile("WoWClient/big.MPQ") == fresh);
    EXPECT_EQ(opened[partial], 1) << "the claim alone";
}

// Anything in doubt costs one whole download, never a wrong file.
class DeltaInDoubt : public test::LauncherServerFixture {
protected:
    // The server lists big.MPQ (`fresh`) with its block index at /blocks/big.
    void listWithIndex(const std::string& fresh) {
        files["big.MPQ"] = fresh;
        fileListBody = nlohmann::json{{"files", {{"big.MPQ", test::sha256Hex(fresh)}}},
                                      {"sizes", {{"big.MPQ", kSize}}},
                                      {"blocks", {{"big.MPQ", "/blocks/big"}}}}
                           .dump();
        downloadDelay = 0ms;
    }
    static std::string indexOf(const std::string& bytes) {
        test::writeFile("to-index", bytes);
        Result<File> file = File::openRead("to-index");
        return encodeBlockIndex(makeBlockIndex(file.value()).value());
    }
};

TEST_F(DeltaInDoubt, TheWholeFileIsFetchedInstead) {
    const std::string fresh = noise(kSize, 5);
    std::string old = fresh;
    for (std::size_t at = 1000; at < kSize; at += 1000000) old[at] ^= 1;
    std::string indexBody;
    bool ignoreRanges = false;
    server.http().Get("/blocks/big", [&](const httplib::Request&, httplib::Response& res) {
        if (indexBody.empty()) {
            res.status = 404;
            return;
        }
        res.set_content(indexBody, "application/octet-stream");
    });
    server.http().set_pre_routing_handler([&](const httplib::Request& req, httplib::Response&) {
        if (ignoreRanges) const_cast<httplib::Request&>(req).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    listWithIndex(fresh);
    startLauncherServer();
    struct Case {
        const char* name;
        std::string index;
        bool ignoreRanges;
        const char* logged;  // why the patch was not used, as the log says it
    };
    const Case cases[] = {
        {"ranges answered with the whole file", indexOf(fresh), true,
         "Обновление big.MPQ по частям не удалось: изменённые блоки: "},
        {"a corrupt index", indexOf(fresh).substr(0, 5000), false,
         "Обновление big.MPQ по частям не удалось: индекс блоков: "},
        {"the index of another version", indexOf(old), false,
         "Обновление big.MPQ по частям не удалось: индекс блоков: "},
        {"no index", "", false,
         "Обновление big.MPQ по частям не удалось: индекс блоков: 404 Not Found\n"},
        // Three times the old file, all of it found there: would have written 18 MiB.
        {"an index larger than the listed size",
         [&] {
             test::writeFile("to-index", old + old + old);
             Result<File> file = File::openRead("to-index");
             BlockIndex bloated = makeBlockIndex(file.value()).value();
             test::writeFile("to-index", fresh);
             bloated.digest = makeBlockIndex(File::openRead("to-index").value()).value().digest;
             return encodeBlockIndex(bloated);
         }(),
         false,
         "Обновление big.MPQ по частям не удалось: индекс блоков: индекс описывает 18874368 "
         "байт, список — 6291456\n"},
    };
    for (const Case& c : cases) {
        indexBody = c.index;
        ignoreRanges = c.ignoreRanges;
        test::writeFile("WoWClient/big.MPQ", old);
        testing::internal::CaptureStdout();
        std::int64_t received = sync(*client);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.logged), std::string::npos) << c.name << ": " << out;
        EXPECT_TRUE(test::readFile("WoWClient/big.MPQ") == fresh) << c.name;
        EXPECT_GE(received, static_cast<std::int64_t>(kSize)) << c.name;
        EXPECT_LE(received, static_cast<std::int64_t>(kSize + 2 * c.index.size() + 300000))
            << c.name;
    }
}

// A patch whose index or ranges fail for a cause that passes is tried again with the
// backoff, its index fetched once; once the tries are spent the whole file comes, as the
// file itself is served fine. A patch never holds a file for ever.
TEST_F(DeltaInDoubt, APatchNeverWaitsForEver) {
    const std::string fresh = noise(kSize, 8);
    std::string old = fresh;
    for (std::size_t at = 1000; at < kSize; at += 1000000) old[at] ^= 1;
    const std::string index = indexOf(fresh);
    enum class Fault { Index500, IndexCut, IndexMissing, RangesFailTwice };
    std::atomic<Fault> fault{Fault::Index500};
    std::atomic<int> indexAsked{0}, rangesFailed{0};
    server.http().Get("/blocks/big", [&](const httplib::Request&, httplib::Response& res) {
        ++indexAsked;
        switch (fault.load()) {
            case Fault::Index500:
                res.status = 500;
                return;
            case Fault::IndexMissing:
                res.status = 404;
                return;
            case Fault::IndexCut:  // the connection drops before the first byte of it
                res.set_content_provider(
                    index.size(), "application/octet-stream",
                    [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                return;
            case Fault::RangesFailTwice:
                res.set_content(index, "application/octet-stream");
                return;
        }
    });
    server.http().set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        bool patchRanges = req.get_header_value("Range").find(',') != std::string::npos;
        if (fault == Fault::RangesFailTwice && patchRanges && rangesFailed < 2) {
            ++rangesFailed;
            res.status = 500;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    listWithIndex(fresh);
    startLauncherServer();
    struct Case {
        const char* name;
        Fault fault;
        int indexRequests;
        bool patched;
    };
    const Case cases[] = {
        {"the index answers 500", Fault::Index500, AttemptMemory::kTriesBeforeWhole, false},
        {"the index is cut off", Fault::IndexCut, AttemptMemory::kTriesBeforeWhole, false},
        {"no index", Fault::IndexMissing, 1, false},
        {"the ranges fail twice", Fault::RangesFailTwice, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fault = c.fault;
        indexAsked = 0;
        rangesFailed = 0;
        test::writeFile("WoWClient/big.MPQ", old);
        testing::internal::CaptureStdout();
        std::int64_t received = sync(*client);
        (void)testing::internal::GetCapturedStdout();
        EXPECT_TRUE(test::readFile("WoWClient/big.MPQ") == fresh);
        EXPECT_EQ(indexAsked, c.indexRequests) << "the index is asked once a patch";
        if (c.patched)
            EXPECT_LT(received, static_cast<std::int64_t>(kSize / 4));
        else
            EXPECT_GE(received, static_cast<std::int64_t>(kSize));
    }
}

}  // namespace
}  // namespace launcher
