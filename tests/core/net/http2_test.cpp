// Against nghttpd, a server that speaks only HTTP/2 over TLS (ALPN "h2"): an answer at all
// shows that the client negotiated HTTP/2.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "core/download/signed_download.h"
#include "core/net/endpoints.h"
#include "dev_certs.h"
#include "support/child_process.h"
#include "support/connect_proxy.h"
#include "support/error_printer.h"
#include "support/launcher_server.h"
#include "support/server_fixture.h"
#include "support/test_bytes.h"

namespace launcher {
namespace {

using test::noise;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFiles = 5;
constexpr std::size_t kFileSize = std::size_t{512} * 1024;

class Http2 : public ::testing::Test, public test::TempDirFixture {
protected:
    void SetUp() override {
        const DevCertificates& certs = testCertificates();
        test::writeFile("key.pem", certs.keyPem);
        test::writeFile("cert.pem", certs.certPem);
        test::writeFile("htdocs/api/launcher/version", R"({"version":"h2"})");
        port_ = test::closedPort();
        server_.emplace(std::vector<std::string>{"/usr/sbin/nghttpd", "--htdocs=htdocs",
                                                 std::to_string(port_), "key.pem", "cert.pem"},
                        std::map<std::string, std::string>{}, dir());
        ServerSettings settings;
        settings.baseUrl = "https://localhost:" + std::to_string(port_);
        settings.extraCaPem = certs.caPem;
        client_ = std::make_unique<HttpClient>(settings);
        // Wait until it listens.
        test::waitFor([&] { return !getLauncherVersion(*client_).valueOr({}).Version.empty(); },
                      10s);
    }

    int port_ = 0;
    std::optional<test::ChildProcess> server_;
    std::unique_ptr<HttpClient> client_;
};

TEST_F(Http2, RecordsAndStatusTextsOverHttp2) {
    EXPECT_EQ(getLauncherVersion(*client_).valueOr({}).Version, "h2");
    // HTTP/2 answers carry no reason phrase; the status text still names it.
    Status err =
        downloadAndInstall(*client_, client_->settings().baseUrl + "/missing.bin", "m.bin");
    ASSERT_FALSE(err.ok());
    EXPECT_TRUE(
        err.error().text().starts_with("ошибка при скачивании файла: 404 Not Found, тело: "))
        << err.error().text();
}

// A body whose taker is held (a slow disk, a busy hash thread) pauses its own stream only:
// another request on the shared connection is answered meanwhile, and the held body then
// arrives whole.
TEST_F(Http2, AHeldTakerHoldsUpNoOtherRequest) {
    const std::string big = noise(std::size_t{8} * 1024 * 1024, 9);  // past the pipe's room
    test::writeFile("htdocs/big.bin", big);
    ASSERT_EQ(getLauncherVersion(*client_).valueOr({}).Version, "h2");

    class HeldSink : public BodySink {
    public:
        explicit HeldSink(std::shared_future<void> release) : release_(std::move(release)) {}
        Status begin(const ResponseHead&) override { return Status::Ok(); }
        Status write(std::string_view piece) override {
            if (body.empty()) {
                started = true;
                // Held until the other request has its answer; a loop that waited for
                // this taker would never give it one, and the test ends after 30 s.
                releasedInTime = release_.wait_for(30s) == std::future_status::ready;
            }
            body += piece;
            return Status::Ok();
        }
        std::string body;
        std::atomic<bool> started = false;
        bool releasedInTime = false;

    private:
        std::shared_future<void> release_;
    };
    std::promise<void> otherAnswered;
    HeldSink sink(otherAnswered.get_future().share());
    StreamOutcome held;
    std::jthread taker([&] {
        held = client_->stream(
            StreamRequest{client_->settings().baseUrl + "/big.bin", {}, Connection::Shared}, sink);
    });
    ASSERT_TRUE(test::waitFor([&] { return sink.started.load(); }, 10s));
    EXPECT_EQ(getLauncherVersion(*client_).valueOr({}).Version, "h2");
    otherAnswered.set_value();
    taker.join();
    EXPECT_TRUE(sink.releasedInTime) << "the other request waited for this taker";
    EXPECT_EQ(held.transferError, Status::Ok());
    EXPECT_TRUE(sink.body == big);
}

// Five downloads at once, as the sync runs them: fetched through a proxy that counts the
// connections the client opens.
class Http2Streams : public Http2 {
protected:
    void SetUp() override {
        for (int i = 0; i < kFiles; ++i) {
            bodies_.push_back(noise(kFileSize, static_cast<unsigned>(i)));
            test::writeFile("htdocs/f" + std::to_string(i) + ".bin", bodies_.back());
        }
        Http2::SetUp();
        for (const char* name : {"NO_PROXY", "no_proxy"}) unsetenv(name);
        setenv("HTTPS_PROXY", proxy_.url().c_str(), 1);
        ServerSettings settings = client_->settings();
        client_.reset();
        client_ = std::make_unique<HttpClient>(settings);  // one that takes the proxy
    }
    void TearDown() override { unsetenv("HTTPS_PROXY"); }

    // As the sync does: the records first (the client learns that the server multiplexes),
    // then the five downloads at once, with their listed sizes; each one's outcome.
    std::vector<Status> downloadAll() {
        EXPECT_EQ(getLauncherVersion(*client_).valueOr({}).Version, "h2");
        std::vector<Status> results(kFiles);
        std::vector<std::jthread> workers;
        for (int i = 0; i < kFiles; ++i) {
            workers.emplace_back([this, i, &results] {
                std::string name = "f" + std::to_string(i) + ".bin";
                std::string digest = test::sha256Hex(bodies_[static_cast<std::size_t>(i)]);
                DownloadOptions options{.expectedDigest = digest,
                                        .partialFile = partialFilePath("out/" + name, digest),
                                        .expectedSize = kFileSize};
                results[static_cast<std::size_t>(i)] = downloadAndInstall(
                    *client_, client_->settings().baseUrl + "/" + name, "out/" + name, options);
            });
        }
        return workers.clear(), results;
    }

    std::vector<std::string> bodies_;
    test::ConnectProxy proxy_;
};

TEST_F(Http2Streams, DownloadsAtOnceShareOneConnection) {
    fs::create_directories("out");
    for (const Status& result : downloadAll()) EXPECT_EQ(result, Status::Ok());
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(test::readFile("out/f" + std::to_string(i) + ".bin"),
                  bodies_[static_cast<std::size_t>(i)]);
    EXPECT_EQ(proxy_.targets().size(), 1u) << "the connection of the records carried all five";
}

TEST_F(Http2Streams, AConnectionThatDiesFailsItsTransfersAsCutDownloads) {
    fs::create_directories("out");
    proxy_.cutTunnelAfter(0, kFiles * kFileSize / 2);
    // Streams that ended before the cut are whole; the others fail as a cut download does,
    // keeping what arrived.
    std::uintmax_t kept = 0;
    int failed = 0;
    for (int i = 0; const Status& result : downloadAll()) {
        std::string name = "out/f" + std::to_string(i) + ".bin";
        const std::string& body = bodies_[static_cast<std::size_t>(i++)];
        if (result.ok()) {
            EXPECT_EQ(test::readFile(name), body);
            continue;
        }
        ++failed;
        EXPECT_EQ(result.error().code(), ErrorCode::Network) << result.error().text();
        EXPECT_FALSE(fs::exists(name));
        auto partial = partialFilePath(name, test::sha256Hex(body));
        if (fs::exists(*partial)) kept += fs::file_size(*partial);
    }
    // A download whose thread started only after the cut (a busy machine) went over a new
    // connection and may be whole; the ones on the connection that died are not.
    const std::size_t connections = proxy_.targets().size();
    if (connections == 1)
        EXPECT_GE(failed, 2) << "half the bytes cannot make more than three files";
    else
        EXPECT_GE(failed, 1) << "a new connection means the first one died under a transfer";
    EXPECT_GT(kept, 0u) << "what arrived is kept to be continued";

    // The next round continues each file, over one new connection at most.
    for (const Status& result : downloadAll()) EXPECT_EQ(result, Status::Ok());
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(test::readFile("out/f" + std::to_string(i) + ".bin"),
                  bodies_[static_cast<std::size_t>(i)]);
    if (connections == 1)
        EXPECT_EQ(proxy_.targets().size(), 2u) << "the dead connection is not asked again";
    else
        EXPECT_LE(proxy_.targets().size(), connections + 1);
}

// nginx over HTTP/2 with a header block larger than libcurl buffers (40 headers of 4,000
// bytes): the download fails at once, named for what it is, and is not taken for a lost
// connection (which would be tried again and again).
class Http2HugeHeaders : public ::testing::Test, public test::TempDirFixture {};

TEST_F(Http2HugeHeaders, AreNamedAndNotTakenForALostConnection) {
    const DevCertificates& certs = testCertificates();
    test::writeFile(dir() / "key.pem", certs.keyPem);
    test::writeFile(dir() / "cert.pem", certs.certPem);
    test::writeFile(dir() / "htdocs/api/launcher/version", R"({"version":"h2"})");
    test::writeFile(dir() / "htdocs/big.bin", "the body");
    fs::create_directories(dir() / "logs");
    const int port = test::closedPort();
    const std::string logs = (dir() / "logs").string();
    {
        std::ofstream conf(dir() / "nginx.conf");
        conf << "daemon off;\n"
             << (geteuid() == 0 ? "user root;\n" : "") << "pid " << logs << "/nginx.pid;\n"
             << "error_log " << logs << "/error.log;\nevents {}\nhttp {\n  access_log off;\n";
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << kind << "_temp_path " << logs << "/" << kind << ";\n";
        conf << "  server {\n    listen 127.0.0.1:" << port << " ssl http2;\n"
             << "    ssl_certificate " << (dir() / "cert.pem").string() << ";\n"
             << "    ssl_certificate_key " << (dir() / "key.pem").string() << ";\n"
             << "    root " << (dir() / "htdocs").string() << ";\n"
             << "    location /big.bin {\n";
        for (int i = 0; i < 40; ++i)
            conf << "      add_header X-Filler-" << i << " " << std::string(4000, 'x') << ";\n";
        conf << "    }\n  }\n}\n";
    }
    test::ChildProcess nginx({"/usr/sbin/nginx", "-p", dir().string(), "-c",
                              (dir() / "nginx.conf").string(), "-e", logs + "/error.log"});
    ServerSettings settings;
    settings.baseUrl = "https://localhost:" + std::to_string(port);
    settings.extraCaPem = certs.caPem;
    HttpClient client(settings);
    ASSERT_TRUE(
        test::waitFor([&] { return !getLauncherVersion(client).valueOr({}).Version.empty(); }, 10s))
        << nginx.err();

    Status err =
        downloadAndInstall(client, settings.baseUrl + "/big.bin", (dir() / "big.bin").string());
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.error().code(), ErrorCode::TooLarge) << err.error().text();
    EXPECT_TRUE(err.error().text().starts_with(
        "ошибка выполнения запроса: заголовки ответа больше, чем принимает лаунчер"))
        << err.error().text();
}

}  // namespace
}  // namespace launcher
