// Against nghttpd, a server that speaks only HTTP/2 over TLS (ALPN "h2"): an answer at all
// shows that the client negotiated HTTP/2.
#include <gtest/gtest.h>

#include "core/net/endpoints.h"
#include "core/net/signed_download.h"
#include "dev_certs.h"
#include "support/child_process.h"
#include "support/server_fixture.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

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
        downloadFileWithAuth(*client_, client_->settings().baseUrl + "/missing.bin", "m.bin");
    ASSERT_FALSE(err.ok());
    EXPECT_TRUE(
        err.error().text().starts_with("ошибка при скачивании файла: 404 Not Found, тело: "))
        << err.error().text();
}

}  // namespace
}  // namespace launcher
