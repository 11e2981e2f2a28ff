// The files spread over the server and its mirrors, and a download one origin cannot
// serve (out of reach, cut off, other bytes) goes on from another in the same run.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <string>

#include "core/net/origin_address.h"
#include "core/net/protocol.h"
#include "core/net/records.h"
#include "core/sync/entry_attempt.h"
#include "core/sync/sync_entries.h"
#include "support/launcher_server.h"
#include "support/recording_view.h"
#include "support/server_fixture.h"
#include "support/test_bytes.h"

namespace launcher {
namespace {

using test::readFile;

class Mirrors : public test::ServerFixture {
protected:
    enum class Answer { Whole, Failing, CutHalfway, OtherBytes };

    Mirrors() {
        for (int i = 0; i < 6; ++i)
            files["Data/f" + std::to_string(i) + ".mpq"] = test::noise(300000 + i, i + 1);
    }

    // Every listed file at the download path, answered as `answer` says.
    void serveFiles(test::TestServer& on, Answer answer) {
        on.http().Get(
            kDownloadPath, [this, answer](const httplib::Request& req, httplib::Response& res) {
                auto file = files.find(req.get_param_value("file"));
                if (file == files.end() || answer == Answer::Failing) {
                    res.status = file == files.end() ? 404 : 503;
                    return;
                }
                std::string body = file->second;
                if (answer == Answer::OtherBytes) body[body.size() / 2] ^= 1;
                if (answer != Answer::CutHalfway) {
                    res.set_content(body, "application/octet-stream");  // httplib serves a Range
                    return;
                }
                res.set_content_provider(
                    body.size(), "application/octet-stream",
                    [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (offset >= body.size() / 2) return false;  // cut off
                        return sink.write(body.data(), body.size() / 2);
                    });
            });
    }

    // One sync with `mirrors` besides the server; the bytes it received.
    std::int64_t sync(const std::vector<std::string>& mirrors) {
        FileList list{.Files = FileMap{}};
        for (const auto& [key, bytes] : files) {
            (*list.Files)[key] = test::sha256Hex(bytes);
            list.Sizes[key] = bytes.size();
        }
        test::RecordingView view;
        ByteCounter downloaded{0};
        SyncRun run(*client, view, downloaded,
                    {.install = ClientInstall::besideLauncher(), .sources = {.mirrors = mirrors}});
        EXPECT_TRUE(syncEntries(tasksFor(list, ClientInstall::besideLauncher()), run));
        return downloaded.load();
    }

    std::int64_t setSize() const {
        std::int64_t total = 0;
        for (const auto& [key, bytes] : files) total += static_cast<std::int64_t>(bytes.size());
        return total;
    }

    std::map<std::string, std::string> files;
};

TEST_F(Mirrors, EveryFileEndsWholeWhateverOneOriginDoes) {
    struct Case {
        const char* name;
        Answer server;
        Answer mirror;
        double mostBytes;  // received, in sets
    };
    const Case cases[] = {
        {"the server failing", Answer::Failing, Answer::Whole, 1.0},
        {"the server cutting every answer halfway", Answer::CutHalfway, Answer::Whole, 1.0},
        {"the mirror out of reach", Answer::Whole, Answer::Failing, 1.0},
        {"the mirror sending other bytes", Answer::Whole, Answer::OtherBytes, 2.0},
    };
    for (const Case& c : cases) {
        test::TestServer server;  // a fresh pair for each case
        test::TestServer mirror;
        serveFiles(server, c.server);
        serveFiles(mirror, c.mirror);
        server.start();
        mirror.start();
        client = std::make_unique<HttpClient>(server.settings());
        std::filesystem::remove_all("WoWClient");
        std::int64_t received = sync({mirror.baseUrl()});
        for (const auto& [key, bytes] : files)
            EXPECT_TRUE(readFile("WoWClient/" + key) == bytes) << c.name << ": " << key;
        EXPECT_LE(received, static_cast<std::int64_t>(c.mostBytes * setSize())) << c.name;
        EXPECT_GT(server.requestCount(kDownloadPath), 0u) << c.name << ": spread";
        EXPECT_GT(mirror.requestCount(kDownloadPath), 0u) << c.name << ": spread";
        client.reset();  // its open connections would hold the servers' stop
    }
}

TEST_F(Mirrors, WithoutMirrorsOnlyTheServerIsAsked) {
    serveFiles(server, Answer::Whole);
    startServer();
    EXPECT_EQ(sync({}), setSize());
    EXPECT_EQ(server.requestCount(kDownloadPath), files.size());
}

// One server written several ways is one origin: asked, rested and counted once.
TEST(OriginAddress, SpellingsOfOneServerComeToOneForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://localhost:8443", "https://localhost:8443"},
        {"https://LOCALHOST:8443", "https://localhost:8443"},
        {"HTTPS://localhost.:8443/", "https://localhost:8443"},
        {"https://localhost:8443/.", "https://localhost:8443"},
        {"https://mirror.example:443/cdn//files/./", "https://mirror.example/cdn/files"},
        {"https://mirror.example/cdn/x/../files", "https://mirror.example/cdn/files"},
        {"https://mirror.example/../..", "https://mirror.example"},
        {"http://mirror.example:80/", "http://mirror.example"},
        {"https://[::1]:443/cdn/", "https://[::1]/cdn"},
        {"https://[::1]:8443", "https://[::1]:8443"},
        {"https://mirror.example/CDN", "https://mirror.example/CDN"},  // a path keeps its case
        {"not an address", "not an address"},
        {"https://[::1", "https://[::1"},
    };
    for (const auto& [written, form] : cases) EXPECT_EQ(originAddress(written), form) << written;
}

// A dead mirror written five ways costs one wait, not five, and the status line says it is
// out of reach while the files come from the server.
TEST_F(Mirrors, ADeadMirrorWrittenManyWaysCountsOnceAndIsSaid) {
    serveFiles(server, Answer::Whole);
    startServer();
    const std::string port = std::to_string(test::closedPort());
    const std::vector<std::string> mirrors = {
        "https://localhost:" + port,
        "https://LOCALHOST:" + port,
        "https://localhost.:" + port,
        "https://localhost:" + port + "/.",
        "https://localhost:" + port + "/",
        server.baseUrl() + "/"};  // the server itself, named again
    FileList list{.Files = FileMap{}};
    for (const auto& [key, bytes] : files) (*list.Files)[key] = test::sha256Hex(bytes);
    test::RecordingView view;
    ByteCounter downloaded{0};
    SyncRun run(*client, view, downloaded,
                {.install = ClientInstall::besideLauncher(),
                 .sources = {.mirrors = mirrors},
                 .filesInWork = 1});
    EXPECT_EQ(run.origins.count(), 2u);
    EXPECT_TRUE(syncEntries(tasksFor(list, ClientInstall::besideLauncher()), run));
    for (const auto& [key, bytes] : files) EXPECT_TRUE(readFile("WoWClient/" + key) == bytes);
    std::lock_guard lock(view.mutex);
    EXPECT_NE(std::find(view.statuses.begin(), view.statuses.end(),
                        "зеркало localhost:" + port + " не отвечает, файлы идут с других серверов"),
              view.statuses.end());
}

TEST(MirrorRecord, OnlyHttpsOriginsOfABoundedListAreTaken) {
    struct Case {
        const char* json;
        std::vector<std::string> mirrors;
    };
    const std::string tooMany = [] {
        std::string list;
        for (std::size_t i = 0; i <= kMaxMirrors; ++i)
            list += std::string(i ? "," : "") + "\"https://m" + std::to_string(i) + ".example\"";
        return "{\"version\":\"1\",\"mirrors\":[" + list + "]}";
    }();
    const Case cases[] = {
        {R"({"version":"1"})", {}},
        {R"({"version":"1","mirrors":["https://a.example/","https://b.example:8443/cdn"]})",
         {"https://a.example", "https://b.example:8443/cdn"}},
        {R"({"version":"1","mirrors":["http://a.example","https://","https://c d",7,null,"ftp://x"]})",
         {}},
        // Credentials would be sent to the mirror; a query, a fragment or an escape would
        // change the addresses made from it.
        {R"({"version":"1","mirrors":["https://user:pass@a.example","https://u@b.example/x",
             "https://a.example?x=1","https://a.example/#f","https://a.example/%2e%2e",
             "https://a.example:99999","https://a.example:12x","https://[::1]:8443/cdn"]})",
         {"https://[::1]:8443/cdn"}},
        {R"({"version":"1","mirrors":"https://a.example"})", {}},
        {tooMany.c_str(), {}},
    };
    for (const Case& c : cases) {
        Result<LauncherVersion> record = readLauncherVersion(c.json);
        ASSERT_TRUE(record.ok()) << c.json << ": a hint never fails the record";
        EXPECT_EQ(record.value().Mirrors, c.mirrors) << c.json;
    }
}

}  // namespace
}  // namespace launcher
