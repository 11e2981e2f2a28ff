/*
 * Runs downloadAndInstall against a local server and checks what ends up on disk, what is counted,
 * how failures are worded and classified, and which headers travel with a request. A typical test
 * registers its handlers, starts the server, downloads through the fixture's client and then
 * inspects the working folder and the server's request log. File names are relative and the folder
 * is expected to start empty, so leftover work files can be found by listing it. One test leaves
 * the server out and compares the HMAC with independently computed values.
 */
#include "core/download/signed_download.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/crypto/hmac.h"
#include "platform/one_shot_event.h"
#include "support/error_printer.h"
#include "support/server_fixture.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

class SignedDownload : public test::ServerFixture {
protected:
    // The status and body are captured by value because the handler runs long after the arguments
    // of this call are gone.
    void serve(const std::string& path, int status, const std::string& body) {
        server.http().Get(path, [status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/octet-stream");
        });
    }
    std::string url(const std::string& path) const { return server.baseUrl() + path; }

    // Nothing but the file we named, no temporary file left behind.
    static std::vector<std::string> filesIn(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        // The directory iterator gives no fixed order, so the names are sorted to make them
        // comparable with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SignedDownload, WritesBodyAndSignsTheTimestamp) {
    serve("/f", 200, "file body");
    startServer();
    // Taken before the request so that the timestamp can be bracketed from both sides. The clock
    // counts whole seconds, hence the comparisons allow equality.
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(downloadAndInstall(*client, url("/f"), "out/x.bin"), Status::Ok());
    EXPECT_EQ(readFile("out/x.bin"), "file body");
    EXPECT_EQ(filesIn("out"), std::vector<std::string>{"x.bin"});

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& h = requests[0].headers;
    // These are ASSERTs because the header is dereferenced through find() below.
    ASSERT_EQ(h.count("X-Timestamp"), 1u);
    ASSERT_EQ(h.count("X-Signature"), 1u);
    std::string ts = h.find("X-Timestamp")->second;
    // stoll would accept a sign, leading spaces or trailing text, so the digits are checked
    // separately first.
    EXPECT_EQ(ts.find_first_not_of("0123456789"), std::string::npos) << ts;
    EXPECT_GE(std::stoll(ts), before);
    EXPECT_LE(std::stoll(ts), std::time(nullptr));
    // The signed message is the timestamp exactly as it was sent, and nothing else: the path is
    // not part of it. A change in how the number is written therefore changes the signature too.
    EXPECT_EQ(h.find("X-Signature")->second, hmacSha256Hex(test::kTestSigningKey, ts));
}

#ifndef _WIN32  // POSIX only
TEST_F(SignedDownload, SignatureMatchesOpensslWithTheBuildKey) {
    // Independent check of the key the build assembled: openssl's own HMAC.
    std::string cmd = "printf 1700000000 | openssl dgst -sha256 -hmac '" LAUNCHER_TEST_SIGNING_KEY
                      "' | awk '{print $2}'";
    std::FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    // If openssl produces nothing, awk prints nothing either, fgets returns null and the test
    // stops here instead of comparing an empty string.
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    pclose(pipe);
    std::string expected(line);
    // Cuts the trailing newline. For a line of newlines alone, npos + 1 wraps to 0 and the whole
    // string is erased.
    expected.erase(expected.find_last_not_of("\n") + 1);
    EXPECT_EQ(hmacSha256Hex(std::string(LAUNCHER_TEST_SIGNING_KEY), "1700000000"), expected);
    // Short and longer-than-a-block keys, against openssl dgst -sha256 -hmac.
    EXPECT_EQ(hmacSha256Hex("abc", "1700000000"),
              "1b082bd6acd41b65ea38f5c2524b9d6353442c2bab8ac390d96ce473e8005dfd");
    // 100 bytes exceed SHA-256's 64-byte block, so HMAC hashes the key first, a step the short key
    // does not reach.
    EXPECT_EQ(hmacSha256Hex(std::string(100, 'k'), "1700000000"),
              "0289b85d55017a1a15f654f2dac06c8885c0c6d1a8bcf770f13eea7599adad95");
}
#endif

TEST_F(SignedDownload, NonOkStatusLeavesDiskUntouched) {
    struct Case {
        int status;
        std::string body, expected;
        ErrorCode code;  // what the sync makes of it
    };
    // 204 is a failure here although it is a 2xx status, and it shares the general HttpStatus code
    // with 400. The 403 body shows that a line break is escaped in the message, which keeps the
    // error on one line.
    const Case cases[] = {
        {204, "", "ошибка при скачивании файла: 204 No Content, тело: ", ErrorCode::HttpStatus},
        {404, "no such file", "ошибка при скачивании файла: 404 Not Found, тело: no such file",
         ErrorCode::NotOnServer},
        {403, "bad signature\nline 2",
         "ошибка при скачивании файла: 403 Forbidden, тело: bad signature\\nline 2",
         ErrorCode::Refused},
        {503, "later", "ошибка при скачивании файла: 503 Service Unavailable, тело: later",
         ErrorCode::ServerBusy},
        {500, "oops", "ошибка при скачивании файла: 500 Internal Server Error, тело: oops",
         ErrorCode::ServerError},
        {400, "what?", "ошибка при скачивании файла: 400 Bad Request, тело: what?",
         ErrorCode::HttpStatus},
    };
    // Each status gets its own path, such as /s404, and all are registered before the server
    // starts.
    for (const Case& c : cases) serve("/s" + std::to_string(c.status), c.status, c.body);
    startServer();
    // Written once for all the cases, so damage done by one of them would also show in those after
    // it.
    writeFile("keep.bin", "old");
    for (const Case& c : cases) {
        ByteCounter downloaded{0};
        Status err = downloadAndInstall(*client, url("/s" + std::to_string(c.status)), "keep.bin",
                                        {.counter = &downloaded});
        ASSERT_FALSE(err.ok()) << c.status;
        EXPECT_EQ(err.error().text(), c.expected);
        EXPECT_EQ(readFile("keep.bin"), "old");
        EXPECT_EQ(err.error().code(), c.code) << c.status;
        // The counter stands for file content, so "no such file" in the 404 answer must not add
        // its 12 bytes.
        EXPECT_EQ(downloaded, 0) << "error bodies are not counted";
    }
    // Checked after all the cases, so a work file left behind by any of them would be listed.
    EXPECT_EQ(filesIn("."), std::vector<std::string>{"keep.bin"});
}

TEST_F(SignedDownload, EmptyBodyCreatesEmptyFileAndShorterBodyReplacesLongerFile) {
    serve("/empty", 200, "");
    serve("/short", 200, "abc");
    startServer();
    // An empty body gives the writer no data at all, yet the file must still be created.
    ASSERT_EQ(downloadAndInstall(*client, url("/empty"), "wow_launcher.exe.new.exe"), Status::Ok());
    EXPECT_EQ(fs::file_size("wow_launcher.exe.new.exe"), 0u);
    // Writing 3 bytes over these 10000 without truncating or replacing the file would leave 9997
    // old ones behind.
    writeFile("long.bin", std::string(10000, 'x'));
    ASSERT_EQ(downloadAndInstall(*client, url("/short"), "long.bin"), Status::Ok());
    EXPECT_EQ(readFile("long.bin"), "abc");
}

// A redirect within the origin keeps the signature; one to another origin is followed
// without it, so that no other host can replay it.
TEST_F(SignedDownload, ASignatureNeverLeavesItsOrigin) {
    // Another port makes this a different origin, even on the same machine.
    test::TestServer other;
    other.http().Get("/f", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("from elsewhere", "application/octet-stream");
    });
    other.start();
    server.http().Get("/away", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(other.baseUrl() + "/f");
    });
    // The chain has both kinds of hop: /twice to /away stays within the origin and keeps the
    // signature, and /away to the other server drops it.
    server.http().Get("/twice", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/away");
    });
    startServer();
    ASSERT_EQ(downloadAndInstall(*client, url("/twice"), "o.bin"), Status::Ok());
    EXPECT_EQ(readFile("o.bin"), "from elsewhere");
    for (const auto& request : server.requests())
        EXPECT_EQ(request.headers.count("X-Signature"), 1u) << request.target;
    // Proves that the redirect was followed exactly once, and guards the indexing below. Without
    // it, missing headers could simply mean that no request was made.
    ASSERT_EQ(other.requests().size(), 1u);
    for (const char* name : {"X-Timestamp", "X-Signature"})
        EXPECT_EQ(other.requests()[0].headers.count(name), 0u) << name << " went elsewhere";
}

TEST_F(SignedDownload, RedirectRepeatsBothSigningHeaders) {
    server.http().Get(
        "/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    serve("/new", 200, "moved");
    startServer();
    ASSERT_EQ(downloadAndInstall(*client, url("/old"), "m.bin"), Status::Ok());
    EXPECT_EQ(readFile("m.bin"), "moved");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const char* name : {"X-Timestamp", "X-Signature"}) {
        ASSERT_EQ(requests[0].headers.count(name), 1u) << name;
        ASSERT_EQ(requests[1].headers.count(name), 1u) << name;
        // The values must be identical, so the second hop repeats the first signature instead of
        // signing a new timestamp.
        EXPECT_EQ(requests[0].headers.find(name)->second, requests[1].headers.find(name)->second);
    }
}

TEST_F(SignedDownload, OnlyHttpsAddressesAreContacted) {
    // This server is running and would answer, so a failure below comes from the client's refusal
    // and not from a dead address.
    test::TestServer plain(test::TestServer::Scheme::Http);
    plain.http().Get("/f", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "text/plain");
    });
    plain.start();
    server.http().Get("/to-http", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(plain.baseUrl() + "/f");
    });
    startServer();
    // The list covers an empty address, an absolute path without a host, a relative path, plain
    // HTTP, and an HTTPS address that redirects to plain HTTP. In the last one the first request
    // is legitimate and the refusal has to come at the redirect.
    const std::string cases[] = {"", "/api/launcher/download?file=a", "api/x",
                                 plain.baseUrl() + "/f", url("/to-http")};
    for (const std::string& address : cases) {
        Status err = downloadAndInstall(*client, address, "d.bin");
        ASSERT_FALSE(err.ok()) << address;
        EXPECT_TRUE(err.error().text().starts_with("ошибка выполнения запроса: "))
            << err.error().text();
        EXPECT_FALSE(fs::exists("d.bin"));
    }
    // The refusal must come before anything is sent; an error raised after the request would leave
    // an entry here.
    EXPECT_EQ(plain.requests().size(), 0u);
}

TEST_F(SignedDownload, BodyCutOffKeepsTheOldFileAndCountsWhatArrived) {
    server.http().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        // The answer announces 100000 bytes. The first call sends 40000, and the second, at offset
        // 40000, returns false, so the stream ends short of its announced length.
        res.set_content_provider(100000, "application/octet-stream",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         return false;  // drop the connection after the first piece
                                     std::string piece(40000, 'n');
                                     sink.write(piece.data(), piece.size());
                                     return true;
                                 });
    });
    startServer();
    writeFile("Data/keep.mpq", "good old bytes");
    ByteCounter downloaded{0};
    Status err =
        downloadAndInstall(*client, url("/cut"), "Data/keep.mpq", {.counter = &downloaded});
    ASSERT_FALSE(err.ok());
    EXPECT_TRUE(err.error().text().starts_with("ошибка выполнения запроса: "))
        << "a cut stream is the request's failure, not a write's: " << err.error().text();
    EXPECT_EQ(readFile("Data/keep.mpq"), "good old bytes");
    // No partialFile was passed, so the unfinished work file is removed instead of being kept for
    // a later download.
    EXPECT_EQ(filesIn("Data"), std::vector<std::string>{"keep.mpq"});
    // Bytes received before the failure stay counted; the counter is not rolled back.
    EXPECT_EQ(downloaded, 40000);
}

TEST_F(SignedDownload, StalledServerIsGivenUp) {
    // Beyond the test's 2 s limit: until the download gave up.
    auto released = std::make_shared<OneShotEvent>();
    server.http().Get("/stall", [released](const httplib::Request&, httplib::Response& res) {
        // The limit of 60 seconds keeps the handler from waiting forever if the event is not set.
        released->waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(60));
        res.set_content("late", "text/plain");
    });
    startServer(test::kTestedStall);
    Status err = downloadAndInstall(*client, url("/stall"), "s.bin");
    // Set before the checks, because a failed ASSERT returns at once and would leave the handler
    // waiting out its limit.
    released->set();
    ASSERT_FALSE(err.ok());
    EXPECT_TRUE(err.error().text().starts_with("ошибка выполнения запроса: "))
        << err.error().text();
    EXPECT_FALSE(fs::exists("s.bin"));
}

TEST_F(SignedDownload, LocalFailuresKeepTheirMessages) {
    // The server answers properly, so both failures below come from the local disk.
    serve("/f", 200, "x");
    startServer();
    fs::create_directory("folder");
    writeFile("plain", "i am a file");
    // The destination is a folder, which a file cannot replace. Its message names the creation of
    // the file, whereas the next case fails one step earlier, at the parent folder.
    Status dir = downloadAndInstall(*client, url("/f"), "folder");
    ASSERT_FALSE(dir.ok());
    EXPECT_TRUE(dir.error().text().starts_with("ошибка создания файла folder: "))
        << dir.error().text();
    EXPECT_TRUE(fs::is_directory("folder"));

    // "plain" is a regular file, so plain/sub cannot be created. The existing file must not be
    // removed to make room.
    Status parent = downloadAndInstall(*client, url("/f"), "plain/sub/x.bin");
    ASSERT_FALSE(parent.ok());
    EXPECT_TRUE(
        parent.error().text().starts_with("ошибка создания каталога для файла plain/sub/x.bin: "))
        << parent.error().text();
    EXPECT_EQ(readFile("plain"), "i am a file");
}

TEST_F(SignedDownload, DigestMismatchIsNeverInstalled) {
    serve("/f", 200, "tampered");
    startServer();
    writeFile("c/a.bin", "original");
    // Well formed as a SHA-256 digest in hex, so the failure comes from the comparison and not
    // from the format.
    const std::string listed(64, 'a');
    Status err = downloadAndInstall(*client, url("/f"), "c/a.bin", {.expectedDigest = listed});
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.error().text(),
              "контрольная сумма не совпадает: получено "
              "d121be3103007b41edf96f8262925f8c7d61894afe9a041843b631f69445bc57"
              ", ожидалось " +
                  listed)
        << "the received digest is sha256(\"tampered\")";
    EXPECT_EQ(readFile("c/a.bin"), "original");
    // The body did arrive in full, so this shows that the rejected work file is deleted as well as
    // not installed.
    EXPECT_EQ(filesIn("c"), std::vector<std::string>{"a.bin"});
}

TEST_F(SignedDownload, LargeBodyIsCountedExactly) {
    // The lambda can use this constant without capturing it while it needs just its value. Passing
    // size itself to std::min, which takes references, would require a capture; size - offset is a
    // temporary and does not.
    constexpr std::size_t size = 20 * 1024 * 1024 + 123;
    server.http().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            size, "application/octet-stream",
            [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::string piece(std::min<std::size_t>(length, 65536), 'b');
                // Keeps a piece from running past the end: after 320 full pieces of 65536 bytes,
                // 20971520 in all, 123 bytes remain for the last one.
                piece.resize(std::min(piece.size(), size - offset));
                sink.write(piece.data(), piece.size());
                return true;
            });
    });
    startServer();
    ByteCounter downloaded{0};
    ASSERT_EQ(downloadAndInstall(*client, url("/big"), "big.bin", {.counter = &downloaded}),
              Status::Ok());
    EXPECT_EQ(fs::file_size("big.bin"), size);
    // Equality with 20971643 catches both a lost last piece and a piece counted twice.
    EXPECT_EQ(downloaded, static_cast<std::int64_t>(size));
}

}  // namespace
}  // namespace launcher
