// Answers as a hostile server, a proxy or a broken network give them: each must fail as
// the request's own ordinary failure, never be taken for success, and never exhaust
// memory or the stack.
#include <gtest/gtest.h>

#include <pthread.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/download/signed_download.h"
#include "core/net/endpoints.h"
#include "core/news/picture.h"
#include "core/startup/update_worker.h"
#include "platform/environment.h"
#include "platform/launcher_files.h"
#include "platform/one_shot_event.h"
#include "support/error_printer.h"
#ifndef _WIN32
#include "support/connect_proxy.h"
#endif
#include "support/recording_view.h"
#include "support/server_fixture.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An answer that never ends: the same piece again and again.
void serveEndless(httplib::Server& http, const std::string& path, int status, std::string piece) {
    // Status and piece are captured by value because the handler runs after this function has
    // returned. The provider keeps its own copy in turn, as it is called after the handler
    // returns.
    http.Get(path, [status, piece](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        // A chunked answer announces no length, so the client cannot refuse it from its headers
        // and has to count what arrives. The provider never reports that it is done; sending ends
        // when a write fails, as when the client hangs up.
        res.set_chunked_content_provider("application/octet-stream",
                                         [piece](std::size_t, httplib::DataSink& sink) {
                                             return sink.write(piece.data(), piece.size());
                                         });
    });
}

// The ordinary counterpart: a fixed body with a known length, copied into the handler for the same
// reason.
void serve(httplib::Server& http, const std::string& path, int status, std::string body) {
    http.Get(path, [status, body](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/octet-stream");
    });
}

class HostileAnswers : public test::ServerFixture {
protected:
    std::string url(const std::string& path) const { return server.baseUrl() + path; }
    // Runs even when a failed ASSERT has left the test body early, which a cleanup at the end of
    // the body would not.
    void TearDown() override {
        for (const char* name : {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"})
            takeEnvironment(name);
    }
};

#ifndef _WIN32  // POSIX only
// An HTTPS request through a proxy first gets the proxy's own 200 for the tunnel, then the
// server's status. Taking the first for the result would save an error page as the file, the
// picture or the new launcher.
TEST_F(HostileAnswers, ThroughAProxyTheServersOwnStatusCounts) {
    serve(server.http(), "/missing.bin", 404, "no such file");
    serve(server.http(), "/img.png", 404, "no picture");
    serve(server.http(), "/builds/next.exe", 403, "<html>forbidden</html>");
    // The address is built inside the handler because the server's port is needed for it, and the
    // handler runs once the server has started.
    server.http().Get(kVersionPath, [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            nlohmann::json{{"version", "9.9.9"}, {"url", url("/builds/next.exe")}}.dump(),
            "application/json");
    });
    startServer();
    test::ConnectProxy proxy;
    // An exclusion set on the machine could send the requests past the proxy.
    for (const char* name : {"NO_PROXY", "no_proxy"}) unsetenv(name);
    setenv("HTTPS_PROXY", proxy.url().c_str(), 1);
    HttpClient viaProxy(server.settings());

    Status download = downloadAndInstall(viaProxy, url("/missing.bin"), "Data/a.bin");
    ASSERT_FALSE(download.ok());
    EXPECT_EQ(download.error().code(), ErrorCode::NotOnServer);
    EXPECT_EQ(download.error().text(),
              "ошибка при скачивании файла: 404 Not Found, тело: no such file");
    // The error's body must not be left behind under the file's name.
    EXPECT_FALSE(fs::exists("Data/a.bin"));

    Result<QImage> picture = downloadImage(viaProxy, url("/img.png"));
    ASSERT_FALSE(picture.ok());
    EXPECT_EQ(picture.error().text(), "не удалось загрузить изображение, статус: 404");

    // Version 9.9.9 is offered to build 1.0.1, so the worker goes on to download the build and
    // meets the 403. It must report that once and write no hand-over file.
    test::RecordingView view;
    runUpdateWorker(viaProxy, LauncherBuild{"1.0.1"}, ClientInstall::besideLauncher(), {}, view,
                    view);  // returns: nothing started
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0],
              "ошибка при скачивании файла: 403 Forbidden, тело: <html>forbidden</html>");
    EXPECT_FALSE(fs::exists(kHandOverFile));
    // The checks above would hold for a direct connection too, so this one shows that they tested
    // the proxied path.
    EXPECT_FALSE(proxy.targets().empty()) << "the requests went through the proxy";
}
#endif

TEST_F(HostileAnswers, EndlessOrHugeAnswersFailAsTheirRequestsOwnFailure) {
    // Small on the wire and huge once decoded, so a limit that counted only the bytes received
    // would let it through. The leading brace makes it look like the start of an ordinary JSON
    // object.
    std::string bomb(64 * 1024 * 1024, ' ');  // 64 MiB of blanks: 64 KiB gzip-coded
    bomb.front() = '{';
    // Coded once, here: coding it in the handler took longer than the stall limit on a busy
    // machine. The handler owns what it sends, as it may outlive this scope.
    auto coded = std::make_shared<const std::string>(test::gzipBytes(bomb));
    server.http().Get(kClientFilesPath, [coded](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(*coded, "application/json");
    });
    serveEndless(server.http(), kVersionPath, 200, std::string(65536, '['));
    serveEndless(server.http(), "/big.png", 200, std::string(65536, 'x'));
    serveEndless(server.http(), "/gone.bin", 404, std::string(1000, 'e'));
    serveEndless(server.http(), "/endless.bin", 200, std::string(65536, 'z'));
    startServer();

    Result<LauncherVersion> version = getLauncherVersion(*client);
    ASSERT_FALSE(version.ok());
    // TooLarge and not BadAnswer: reading stops at a size limit, although the endless "[" could
    // never become a valid record either.
    EXPECT_EQ(version.error().code(), ErrorCode::TooLarge);
    Result<FileList> files = getFileList(*client);
    ASSERT_FALSE(files.ok());
    EXPECT_EQ(files.error().code(), ErrorCode::TooLarge);

    Result<QImage> picture = downloadImage(*client, url("/big.png"));
    ASSERT_FALSE(picture.ok());
    EXPECT_EQ(picture.error().code(), ErrorCode::TooLarge);
    EXPECT_TRUE(picture.error().text().starts_with("ошибка при чтении данных изображения: "))
        << picture.error().text();

    // An error answer's body stands in the message, a short beginning of it.
    Status gone = downloadAndInstall(*client, url("/gone.bin"), "gone.bin");
    ASSERT_FALSE(gone.ok());
    const std::string prefix = "ошибка при скачивании файла: 404 Not Found, тело: ";
    ASSERT_TRUE(gone.error().text().starts_with(prefix));
    // The server sends pieces of 1000 letters without end; the message keeps the first 200 and
    // marks the cut with "…".
    EXPECT_EQ(gone.error().text().substr(prefix.size()), std::string(200, 'e') + "…");

    // A file never grows past its listed size, whatever the server sends.
    DownloadOptions listed{.expectedDigest = std::string(64, '0'),
                           .partialFile = fs::path("endless.part"),
                           .expectedSize = 100000};
    Status endless = downloadAndInstall(*client, url("/endless.bin"), "endless.bin", listed);
    ASSERT_FALSE(endless.ok());
    EXPECT_EQ(endless.error().code(), ErrorCode::TooLarge) << endless.error().text();
    EXPECT_EQ(endless.error().text(),
              "ошибка при скачивании файла: ответ длиннее 100000 байт, указанных в списке");
    // The partial file may be gone or kept, but never longer than listed. The existence check
    // comes first because file_size throws for a missing file.
    EXPECT_LE(fs::exists("endless.part") ? fs::file_size("endless.part") : 0, 100000u);
    EXPECT_FALSE(fs::exists("endless.bin"));
}

TEST_F(HostileAnswers, DeepNestingIsNoRecordOnASmallStack) {
    // Windows gives threads 1 MiB of stack; the nesting hides under a key no record names.
    std::string body = R"({"ignored":)" + std::string(10000, '[') + std::string(10000, ']') +
                       R"(,"version":"1.0.1"})";
    // Stays empty until the thread has stored a result, so a thread that did no work is told apart
    // from a failed reading.
    std::optional<Result<LauncherVersion>> read;
    // std::thread offers no way to choose the stack size, so the thread is made with pthreads.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1024 * 1024);
    // A lambda that captures nothing converts to the plain function pointer pthread_create takes;
    // what it works on comes through the context pointer instead.
    auto run = [](void* context) -> void* {
        auto* c =
            static_cast<std::pair<std::string*, std::optional<Result<LauncherVersion>>*>*>(context);
        c->second->emplace(readLauncherVersion(*c->first));
        return nullptr;
    };
    std::pair<std::string*, std::optional<Result<LauncherVersion>>*> context{&body, &read};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &context), 0);
    // The thread works on body, read and context, all locals of this test, so it has to end before
    // they are read or destroyed.
    pthread_join(thread, nullptr);
    ASSERT_TRUE(read && !read->ok());
    // The version behind the nesting is valid, yet the answer is refused as a whole rather than
    // read in part.
    EXPECT_EQ(read->error().code(), ErrorCode::BadAnswer);

    // The other side of the limit: 200 arrays inside the object still pass, so unknown keys with
    // moderate nesting do no harm.
    std::string deepButFine =
        R"({"x":)" + std::string(200, '[') + std::string(200, ']') + R"(,"version":"1.0.1"})";
    EXPECT_EQ(readLauncherVersion(deepButFine).value().Version, "1.0.1");
}

// The plain server holds valid answers at the same paths. A client that followed the redirect
// would therefore succeed, and the test would notice.
TEST_F(HostileAnswers, NoRequestFollowsARedirectToPlainHttp) {
    test::TestServer plain(test::TestServer::Scheme::Http);
    serve(plain.http(), kVersionPath, 200, R"({"version":"from plain text"})");
    serve(plain.http(), kClientFilesPath, 200, R"({"files":{"evil.dll":"00"}})");
    plain.start();
    for (const char* path : {kVersionPath, kClientFilesPath}) {
        server.http().Get(path, [&plain, path](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(plain.baseUrl() + path);
        });
    }
    startServer();
    Result<LauncherVersion> version = getLauncherVersion(*client);
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error().code(), ErrorCode::Network);
    EXPECT_FALSE(getFileList(*client).ok());
    // No request at all reached the plain server: the redirect is refused before anything is sent,
    // not after an answer was read.
    EXPECT_EQ(plain.requests().size(), 0u);
}

TEST_F(HostileAnswers, FailuresAreNamedForWhatFailed) {
    // A body that stops after it began, for longer than the stall limit (2 s here, past
    // the few seconds over which libcurl averages the speed): until the test ends.
    auto released = std::make_shared<OneShotEvent>();
    // The event is shared by pointer because the server's thread may still hold it when the test
    // body has ended.
    server.http().Get("/stalls.bin", [released](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            100000, "application/octet-stream",
            [released](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The first call has offset 0 and sends 1000 of the 100000 announced bytes. The
                // next has offset 1000 and waits, so the client sees a body that has begun and
                // then goes silent.
                if (offset > 0) {
                    released->waitUntil(std::chrono::steady_clock::now() +
                                        std::chrono::seconds(60));
                    // Gives up the answer instead of completing it, so the client can never get
                    // the full length.
                    return false;
                }
                std::string piece(1000, 's');
                return sink.write(piece.data(), piece.size());
            });
    });
    // A redirect whose address is only blanks is not followed: its status is the answer.
    server.http().Get("/blank-location", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "   ");
        res.set_content("moved nowhere", "text/plain");
    });
    // Registered with a real blank: the request carries "new%20build.exe", and httplib decodes the
    // path before it looks for the handler.
    serve(server.http(), "/builds/new build.exe", 200, "the build");
    startServer(test::kTestedStall);

    Status stalled = downloadAndInstall(*client, url("/stalls.bin"), "s.bin");
    // Set before the assertions, so that the waiting handler is let go even when one of them ends
    // the test. Otherwise it could hold the server's thread for up to 60 seconds.
    released->set();
    ASSERT_FALSE(stalled.ok());
    // A stall has its own kind, apart from Network, although the connection was lost in both.
    EXPECT_EQ(stalled.error().code(), ErrorCode::Stalled);
    EXPECT_TRUE(stalled.error().text().starts_with("ошибка выполнения запроса: "))
        << stalled.error().text();

    Status blank = downloadAndInstall(*client, url("/blank-location"), "b.bin");
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error().text(), "ошибка при скачивании файла: 302 Found, тело: moved nowhere");

    // A blank in an address is sent percent-encoded, not refused.
    EXPECT_EQ(downloadAndInstall(*client, url("/builds/new build.exe"), "n.exe"), Status::Ok());
    // The content is checked as well, since an Ok status alone would not show that the right file
    // was fetched.
    EXPECT_EQ(test::readFile("n.exe"), "the build");
}

}  // namespace
}  // namespace launcher
