// The launcher against nginx with the configuration in deploy/nginx, as an operator runs
// it: the records exported by the reference server, the client files sent by nginx.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/crypto/hmac.h"
#include "support/end_to_end.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

constexpr int kPort = LAUNCHER_E2E_PORT;  // where the end-to-end launcher builds look

class NginxEndToEnd : public test::EndToEndFixture {
protected:
    void SetUp() override {
        EndToEndFixture::SetUp();
        writeFile("server/secret.txt", "outside the client folder");
        test::ChildProcess exporter({(test::binaryDir() / "launcher_server").string(), "--export",
                                     "server/content", "--client", "server/client", "--news",
                                     "server/news.json", "--version", LAUNCHER_TEST_VERSION},
                                    {}, dir());
        ASSERT_EQ(exporter.wait(30s), std::optional<int>(0)) << exporter.err();
        startNginx();
    }

    void TearDown() override {
        if (nginx) {
            test::ChildProcess stop({"/usr/sbin/nginx", "-p", (dir() / "nginx").string(), "-c",
                                     (dir() / "nginx/nginx.conf").string(), "-s", "stop"});
            stop.wait(10s);
        }
    }

    void startNginx() {
        const fs::path conf = dir() / "nginx";
        fs::create_directories(conf / "launcher");
        fs::create_directories(conf / "logs");
        for (const char* name : {"launcher.conf", "launcher.js"})
            fs::copy_file(fs::path(LAUNCHER_SOURCE_DIR) / "deploy/nginx" / name,
                          conf / "launcher" / name);
        writeFile(conf / "signing.key", LAUNCHER_TEST_DEV_SIGNING_KEY "\n");
        const fs::path ca = test::binaryDir() / "tests/e2e-ca";
        const std::string logs = (conf / "logs").string();
        std::ofstream(conf / "nginx.conf")
            << "daemon off;\n"
            << (geteuid() == 0 ? "user root;\n" : "") << "worker_processes 2;\n"
            << "pid " << logs << "/nginx.pid;\n"
            << "error_log " << logs << "/error.log;\n"
            << "load_module /usr/lib/nginx/modules/ngx_http_js_module.so;\n"
            << "events { worker_connections 256; }\n"
            << "http {\n"
            << "  access_log " << logs << "/access.log;\n"
            << "  client_body_temp_path " << logs << "/body; proxy_temp_path " << logs
            << "/proxy;\n"
            << "  fastcgi_temp_path " << logs << "/fastcgi; uwsgi_temp_path " << logs << "/uwsgi;\n"
            << "  scgi_temp_path " << logs << "/scgi;\n"
            << "  server {\n"
            << "    listen 127.0.0.1:" << kPort << " ssl http2;\n"
            << "    ssl_certificate " << (ca / "cert.pem").string() << ";\n"
            << "    ssl_certificate_key " << (ca / "key.pem").string() << ";\n"
            << "    set $launcher_root " << (dir() / "server").string() << ";\n"
            << "    set $launcher_signing_key_file " << (conf / "signing.key").string() << ";\n"
            << "    include launcher/launcher.conf;\n"
            << "  }\n"
            << "}\n";
        nginx.emplace(std::vector<std::string>{"/usr/sbin/nginx", "-p", conf.string(), "-c",
                                               (conf / "nginx.conf").string(), "-e",
                                               logs + "/error.log"});
        client.emplace("localhost", kPort);
        client->set_ca_cert_path((ca / "ca.pem").c_str());
        client->enable_server_certificate_verification(true);
        ASSERT_TRUE(test::waitFor(
            [&] { return static_cast<bool>(client->Get("/api/launcher/version")); }, 20s))
            << readFile(conf / "logs/error.log");
    }

    httplib::Headers signedHeaders(std::int64_t age = 0,
                                   const std::string& key = LAUNCHER_TEST_DEV_SIGNING_KEY) {
        std::string ts = std::to_string(std::time(nullptr) - age);
        return {{"X-Timestamp", ts}, {"X-Signature", hmacSha256Hex(key, ts)}};
    }

    int statusOf(const std::string& key, const httplib::Headers& headers) {
        auto res = client->Get(("/api/launcher/download?file=" + key).c_str(), headers);
        return res ? res->status : -1;
    }

    std::optional<test::ChildProcess> nginx;
    std::optional<httplib::SSLClient> client;
};

TEST_F(NginxEndToEnd, TheLauncherSyncsFromNginxAndPlayIsEnabled) {
    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()},
                                {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                dir() / "player");
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    expectClientInLine();  // a nested and a Cyrillic key among them
    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
    ASSERT_TRUE(window);
    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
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
    test::ChildProcess exporter(
        {(test::binaryDir() / "launcher_server").string(), "--export", "server/content", "--client",
         "server/client", "--news", "server/news.json", "--version", LAUNCHER_TEST_VERSION},
        {}, dir());
    ASSERT_EQ(exporter.wait(30s), std::optional<int>(0)) << exporter.err();

    test::ChildProcess launcher({(test::binaryDir() / "tests/wow_launcher_e2e").string()},
                                {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                dir() / "player");
    std::optional<test::Probe> play = waitForPlay(launcher);
    ASSERT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
    EXPECT_TRUE(readFile("player/WoWClient/Data/patch.MPQ") == fresh);

    // "GET /api/launcher/download?file=Data/patch.MPQ HTTP/2.0" 206 61234 ...
    std::istringstream log(readFile("nginx/logs/access.log"));
    std::uint64_t sent = 0;
    int indexes = 0;
    for (std::string line; std::getline(log, line);) {
        std::size_t request = line.find("\" ");
        if (line.find("/api/launcher/blocks/") != std::string::npos) ++indexes;
        if (line.find("file=Data/patch.MPQ") == std::string::npos || request == std::string::npos)
            continue;
        std::istringstream after(line.substr(request + 2));
        int status = 0;
        std::uint64_t bytes = 0;
        after >> status >> bytes;
        EXPECT_EQ(status, 206) << line;
        sent += bytes;
    }
    EXPECT_EQ(indexes, 1);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, fresh.size() / 20) << "7 blocks of 8 KiB and the parts' heads";
    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
    ASSERT_TRUE(window);
    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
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
        {"realmlist.wtf", signedHeaders(301), 403},  // stale
        {"realmlist.wtf", signedHeaders(-301), 403},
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
