// The reference server as a process, spoken to over HTTPS.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "core/crypto/hmac.h"
#include "core/crypto/sha256.h"
#include "core/release/release.h"
#include "core/release/release_trust.h"
#include "support/child_process.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

// Runs the server program in a fresh folder for each test and talks to it with a client that
// checks its certificate. The folder is a base class, so it exists before SetUp writes relative
// paths into it and is removed only after the members, the server process among them, are
// destroyed.
class ReferenceServerProcess : public ::testing::Test, public test::TempDirFixture {
protected:
    void SetUp() override {
        // Three files go into the served folder, with a plain name, a plus sign and Cyrillic
        // letters. secret.txt and release.pem lie one level above it, where no request may reach.
        test::writeFile("client/Data/a.bin", "abcdefgh");
        test::writeFile("client/a+b.txt", "plus");
        test::writeFile("client/Интерфейс/ф.lua", "cyrillic");
        test::writeFile("secret.txt", "outside");
        test::writeFile("release.pem", key_.privatePem);
        // The port is chosen here and passed on the command line, so the client knows it without
        // reading the server's output.
        port_ = test::closedPort();
        server_.emplace(
            std::vector<std::string>{(test::binaryDir() / "launcher_server").string(), "--client",
                                     "client", "--dev", "ca", "--port", std::to_string(port_),
                                     "--version", "1.2.3", "--build-url", "https://h/l.exe",
                                     "--signing-key", "k3y", "--previous-signing-key", "0ld",
                                     "--release", "4", "--release-key", "release.pem"},
            std::map<std::string, std::string>{}, dir());
        // The client must wait for this line: before it, a connection could be refused and the CA
        // file read below might not exist yet, since the test itself never writes it.
        ASSERT_TRUE(test::waitFor(
            [&] { return server_->out().find("listening on") != std::string::npos; }, 20s))
            << server_->err();
        client_ = std::make_unique<httplib::SSLClient>("localhost", port_);
        client_->set_ca_cert_path((dir() / "ca/ca.pem").c_str());
        client_->enable_server_certificate_verification(true);
    }

    // The signature covers only the timestamp, not the path, so the same headers fit any target.
    // Another key can be passed to test a rotated or a wrong one.
    httplib::Headers signedHeaders(std::string key = "k3y") {
        std::string ts = std::to_string(std::time(nullptr));
        return {{"X-Timestamp", ts}, {"X-Signature", hmacSha256Hex(key, ts)}};
    }

    // Fetches the release, checks its signature against this test's public key and only then reads
    // the document inside. It uses EXPECT because ASSERT needs a function that returns void; a
    // document that cannot be read gives an empty Release, so the caller's own checks fail too.
    Release servedRelease() {
        auto res = client_->Get("/api/launcher/release");
        EXPECT_TRUE(res && res->status == 200);
        Result<ReleaseEnvelope> envelope = readEnvelope(res ? res->body : "");
        EXPECT_TRUE(envelope.ok());
        EXPECT_TRUE(verifyEnvelope(envelope.value(), key_.publicHex).ok());
        Result<Release> release = readRelease(envelope.value().document);
        EXPECT_TRUE(release.ok());
        return release.ok() ? release.value() : Release{};
    }

    const test::KeyPair key_ = test::newKeyPair();
    int port_ = 0;
    // Declared before the client, so the client is destroyed first, while the server still runs.
    std::optional<test::ChildProcess> server_;
    std::unique_ptr<httplib::SSLClient> client_;
};

TEST_F(ReferenceServerProcess, SpeaksTheLauncherProtocol) {
    auto version = client_->Get("/api/launcher/version");
    ASSERT_TRUE(version) << httplib::to_string(version.error());
    EXPECT_EQ(nlohmann::json::parse(version->body),
              (nlohmann::json{{"version", "1.2.3"}, {"url", "https://h/l.exe"}}));

    auto list = client_->Get("/api/launcher/client-files");
    ASSERT_TRUE(list);
    // The three files under client; the two beside the folder are not counted.
    EXPECT_EQ(nlohmann::json::parse(list->body)["files"].size(), 3u);

    // Keys as the launcher sends them: unchanged but for bytes a request line cannot hold.
    struct Key {
        std::string target, body;
    };
    // The plus must stay a plus and not be decoded as a space, as form encoding would have it. The
    // second target is the percent-encoded UTF-8 of the Cyrillic path.
    const Key keys[] = {
        {"a+b.txt", "plus"},
        {"%D0%98%D0%BD%D1%82%D0%B5%D1%80%D1%84%D0%B5%D0%B9%D1%81/%D1%84.lua", "cyrillic"}};
    for (const Key& k : keys) {
        auto res =
            client_->Get(("/api/launcher/download?file=" + k.target).c_str(), signedHeaders());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << k.target;
        EXPECT_EQ(res->body, k.body) << k.target;
    }

    auto whole = client_->Get("/api/launcher/download?file=Data/a.bin", signedHeaders());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, "abcdefgh");
    EXPECT_EQ(whole->get_header_value("Content-Length"), "8");

    httplib::Headers ranged = signedHeaders();
    // Both ends are inclusive: offsets 2, 3 and 4 of "abcdefgh" are "cde".
    ranged.emplace("Range", "bytes=2-4");
    auto part = client_->Get("/api/launcher/download?file=Data/a.bin", ranged);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "cde");

    // Several ranges that ascend apart come as parts (a launcher fetching what changed).
    httplib::Headers apart = signedHeaders();
    apart.emplace("Range", "bytes=0-1,4-5");
    auto parts = client_->Get("/api/launcher/download?file=Data/a.bin", apart);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->status, 206);
    EXPECT_TRUE(parts->get_header_value("Content-Type").starts_with("multipart/byteranges"));
    // The blank line ends the part's headers and the line break after it precedes the next
    // boundary, so this matches only a part whose whole body is "ab", offsets 0 and 1.
    EXPECT_NE(parts->body.find("\r\n\r\nab\r\n"), std::string::npos);
    EXPECT_NE(parts->body.find("\r\n\r\nef\r\n"), std::string::npos);

    // Many overlapping ranges would make a small request ask for a huge answer.
    std::string many = "bytes=0-7";
    // Together with the first this makes 301 ranges of 8 bytes, 2408 bytes of content if each were
    // honoured.
    for (int i = 0; i < 300; ++i) many += ",0-7";
    // The second value has ranges that do not overlap but descend. Both are answered as if no
    // range had been asked for: status 200 and the whole file.
    for (const std::string& ranges : {many, std::string("bytes=4-5,0-1")}) {
        httplib::Headers multi = signedHeaders();
        multi.emplace("Range", ranges);
        auto answer = client_->Get("/api/launcher/download?file=Data/a.bin", multi);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << ranges.substr(0, 20);
        EXPECT_EQ(answer->body, "abcdefgh") << "the whole file, once";
    }
}

// The release names the list it is served with, byte for byte, and every listed file is
// also served under its digest, signed like a download and cached for ever.
TEST_F(ReferenceServerProcess, ServesTheReleaseAndTheFilesByDigest) {
    Release release = servedRelease();
    // The number given with --release in SetUp.
    EXPECT_EQ(release.number, 4u);
    auto list = client_->Get("/api/launcher/client-files");
    ASSERT_TRUE(list);
    EXPECT_TRUE(isNamedRecord(list->body, release.clientFiles));

    const std::string digest = digestOfBytes(std::string_view("abcdefgh"));
    auto file = client_->Get(("/api/launcher/files/" + digest).c_str(), signedHeaders());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, "abcdefgh");
    EXPECT_EQ(file->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    httplib::Headers ranged = signedHeaders();
    // An open range runs to the end of the file: from offset 3, "defgh".
    ranged.emplace("Range", "bytes=3-");
    auto rest = client_->Get(("/api/launcher/files/" + digest).c_str(), ranged);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 206);
    EXPECT_EQ(rest->body, "defgh");
    // Knowing a digest is not enough; without a signature the same address is refused.
    EXPECT_EQ(client_->Get(("/api/launcher/files/" + digest).c_str())->status, 403);
    // Well-formed and correctly signed, but the digest of no served file, so the answer is 404 and
    // not 403.
    EXPECT_EQ(client_->Get(("/api/launcher/files/" + std::string(64, 'e')).c_str(), signedHeaders())
                  ->status,
              404);
    // The key launchers had before a rotation is still taken while they move.
    EXPECT_EQ(client_->Get(("/api/launcher/files/" + digest).c_str(), signedHeaders("0ld"))->status,
              200);

    // Asked again with its tag, an unchanged release costs no body.
    auto first = client_->Get("/api/launcher/release");
    ASSERT_TRUE(first);
    auto again =
        client_->Get("/api/launcher/release", {{"If-None-Match", first->get_header_value("ETag")}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());
}

// Each case is sent twice, plain and with a range, and must get the same status both times. Where
// the key is at fault the signature is valid, so that the status can only come from the key.
TEST_F(ReferenceServerProcess, RefusesBadSignaturesAndKeysOutsideTheFolder) {
    struct Case {
        std::string target;
        httplib::Headers headers;
        int status;
    };
    // The third case is signed with the right key, but its timestamp is 1000 seconds after the
    // epoch, so its age alone refuses it. The encoded slashes decode to Data/../../secret.txt,
    // which climbs out of the folder; the backslash case tries the same with the other separator.
    // The last key is acceptable but names no file, hence 404 instead of 400.
    const Case cases[] = {
        {"/api/launcher/download?file=Data/a.bin", {}, 403},
        {"/api/launcher/download?file=Data/a.bin", signedHeaders("wrong"), 403},
        {"/api/launcher/download?file=Data/a.bin",
         {{"X-Timestamp", "1000"}, {"X-Signature", hmacSha256Hex("k3y", "1000")}},
         403},
        {"/api/launcher/download?file=../secret.txt", signedHeaders(), 400},
        {"/api/launcher/download?file=Data%2F..%2F..%2Fsecret.txt", signedHeaders(), 400},
        {"/api/launcher/download?file=Data/a.bin%00.txt", signedHeaders(), 400},
        {"/api/launcher/download?file=Data%5C..%5C..%5Csecret.txt", signedHeaders(), 400},
        {"/api/launcher/download?file=Data/none.bin", signedHeaders(), 404},
    };
    for (const Case& c : cases) {
        auto res = client_->Get(c.target.c_str(), c.headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.target;
        // "outside" is the whole content of secret.txt, so finding it in an answer would mean that
        // the file was read.
        EXPECT_EQ(res->body.find("outside"), std::string::npos)
            << "nothing of the file outside leaks";
        // A refused request that continues a partial file is refused all the same, not
        // answered 416 (which a launcher would take for a partial file already whole).
        httplib::Headers ranged = c.headers;
        // Data/a.bin has 8 bytes, so this range starts past its end, where 416 would otherwise be
        // the natural answer.
        ranged.emplace("Range", "bytes=100-");
        auto resumed = client_->Get(c.target.c_str(), ranged);
        ASSERT_TRUE(resumed);
        EXPECT_EQ(resumed->status, c.status) << c.target << " with a range";
    }
}

// Changes the folder under a running server and checks that the signal alone, without a restart,
// brings a new list, a new release number and a release that names that list.
TEST_F(ReferenceServerProcess, HangUpRecomputesTheFileList) {
    test::writeFile("client/new.bin", "n");
    kill(server_->pid(), SIGHUP);
    // kill returns before the server has handled the signal, so the list is asked for until the
    // new file shows up. A request that fails meanwhile counts as not yet.
    EXPECT_TRUE(test::waitFor(
        [&] {
            auto list = client_->Get("/api/launcher/client-files");
            return list && nlohmann::json::parse(list->body)["files"].contains("new.bin");
        },
        10s));
    // Read only once the new list is seen; the server started with release 4, so this one is 5.
    Release release = servedRelease();
    EXPECT_EQ(release.number, 5u) << "a new list is a new release";
    auto list = client_->Get("/api/launcher/client-files");
    EXPECT_TRUE(list && isNamedRecord(list->body, release.clientFiles));
    // The polling above has already fetched the list, so a line with its method, path and status
    // must be in the error output.
    EXPECT_NE(server_->err().find("GET /api/launcher/client-files 200"), std::string::npos)
        << "a line per request";
}

}  // namespace
}  // namespace launcher
