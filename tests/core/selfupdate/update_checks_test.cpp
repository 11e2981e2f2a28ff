// What the launcher checks before it runs a build the server offers: its digest, its
// signature, and that a hand-over does not repeat in one run.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/crypto/ed25519.h"
#include "core/selfupdate/handover.h"
#include "core/startup/start_options.h"
#include "core/startup/update_worker.h"
#include "support/launcher_server.h"
#include "support/recording_view.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// An Ed25519 key pair made for the test: the private key as PEM, the public one as PEM
// and as hexadecimal text.
struct KeyPair {
    std::string privatePem, publicPem, publicHex;
};

// Both PEM blocks go into one memory BIO, one after the other, and the text is cut in two
// afterwards. The hexadecimal form is made separately from the raw public key.
KeyPair makeKeyPair() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    KeyPair pair;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    // Copied, because data points into memory the BIO owns and BIO_free releases below.
    std::string both(data, static_cast<std::size_t>(size));
    // The private block was written first, so all the text before the public header belongs to it.
    std::size_t split = both.find("-----BEGIN PUBLIC KEY-----");
    pair.privatePem = both.substr(0, split);
    pair.publicPem = both.substr(split);
    // A raw Ed25519 public key is 32 bytes. rawSize tells OpenSSL the room in the buffer and
    // receives the length written.
    unsigned char raw[32];
    std::size_t rawSize = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &rawSize);
    static constexpr char kHex[] = "0123456789abcdef";
    // High half first: the byte 0x3f adds "3f", so the 32 bytes give 64 digits.
    for (unsigned char b : raw) pair.publicHex += {kHex[b >> 4], kHex[b & 15]};
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pair;
}

// The signed message is the version, a newline and the digest, as in "1.0.2\naaaa...". That ties a
// signature to both values: it cannot be carried over to another version or another build.
std::string signature(const KeyPair& key, const std::string& version, const std::string& digest) {
    return signEd25519(key.privatePem, version + "\n" + digest).value();
}

TEST(UpdateRecord, TheNewKeysAreReadAndTheirTypesChecked) {
    struct Case {
        const char* body;
        bool read;
        std::string sha256, signature;
    };
    // "SHA256" and "Signature" are read like their lower-case spellings, and null counts as a
    // missing key. A number or an array in either place makes the whole record unreadable rather
    // than leaving that one value empty.
    const Case cases[] = {
        {R"({"version":"1.0.2","url":"u"})", true, "", ""},
        {R"({"version":"1.0.2","url":"u","sha256":"ab","signature":"c2ln"})", true, "ab", "c2ln"},
        {R"({"version":"1.0.2","SHA256":"ab","Signature":"c2ln"})", true, "ab", "c2ln"},
        {R"({"version":"1.0.2","sha256":null})", true, "", ""},
        {R"({"version":"1.0.2","sha256":5})", false, "", ""},
        {R"({"version":"1.0.2","signature":["x"]})", false, "", ""},
    };
    for (const Case& c : cases) {
        Result<LauncherVersion> record = readLauncherVersion(c.body);
        ASSERT_EQ(record.ok(), c.read) << c.body;
        // A refused record has no value to compare. The assertion above has already confirmed that
        // the refusal was expected.
        if (!record.ok()) continue;
        EXPECT_EQ(record.value().Sha256, c.sha256) << c.body;
        EXPECT_EQ(record.value().Signature, c.signature) << c.body;
    }
}

TEST(UpdateRecord, WithAKeyOnlyARecordSignedForItsVersionAndDigestIsTaken) {
    const KeyPair key = makeKeyPair(), other = makeKeyPair();
    // 64 characters, the length of a SHA-256 digest in hexadecimal.
    const std::string digest(64, 'a');
    const std::string prefix = "ошибка проверки новой версии лаунчера: ";
    struct Case {
        const char* label;
        std::string publicKey;
        LauncherVersion record;
        std::string error;  // empty: taken
    };
    // Without a key, a record with neither digest nor signature is taken. With one, each refused
    // row departs from the valid PEM row in a single value, so its error can have only that cause.
    // The record for 1.0.3, for example, carries a genuine signature made for 1.0.2, and the
    // rebuilt message no longer matches it.
    const Case cases[] = {
        {"no key: no signature asked for", "", {"1.0.2", "u"}, ""},
        {"valid, PEM key",
         key.publicPem,
         {"1.0.2", "u", digest, signature(key, "1.0.2", digest)},
         ""},
        {"valid, hex key",
         key.publicHex,
         {"1.0.2", "u", digest, signature(key, "1.0.2", digest)},
         ""},
        {"no digest",
         key.publicPem,
         {"1.0.2", "u", "", signature(key, "1.0.2", digest)},
         prefix + "нет контрольной суммы"},
        {"no signature", key.publicPem, {"1.0.2", "u", digest, ""}, prefix + "нет подписи"},
        {"another key's",
         key.publicPem,
         {"1.0.2", "u", digest, signature(other, "1.0.2", digest)},
         prefix + "неверная подпись"},
        {"an old build under a new version",
         key.publicPem,
         {"1.0.3", "u", digest, signature(key, "1.0.2", digest)},
         prefix + "неверная подпись"},
        {"another digest",
         key.publicPem,
         {"1.0.2", "u", std::string(64, 'b'), signature(key, "1.0.2", digest)},
         prefix + "неверная подпись"},
        {"not base64", key.publicPem, {"1.0.2", "u", digest, "%%%%"}, prefix + "неверная подпись"},
    };
    for (const Case& c : cases) {
        Status err = checkUpdateRecord(c.record, c.publicKey);
        EXPECT_EQ(err.ok() ? "" : err.error().text(), c.error) << c.label;
        if (!err.ok()) {
            // The refusals differ in their text but share one code, whether the digest is missing,
            // the signature is missing or it does not match.
            EXPECT_EQ(err.error().code(), ErrorCode::SignatureInvalid) << c.label;
        }
    }
}

// Serves a version record and a build from the test server. The tests register the build's route
// before startLauncherServer and call offer after it, since the record's link is made from the
// server's base URL.
class SelfUpdateChecks : public test::LauncherServerFixture {
protected:
    void offer(const std::string& version, const std::string& digest, const std::string& sig = "") {
        nlohmann::json record = {{"version", version},
                                 {"url", server.baseUrl() + "/builds/next.exe"},
                                 {"sha256", digest}};
        // An empty sig leaves the key out of the record altogether, which is how the tests offer
        // an unsigned build.
        if (!sig.empty()) record["signature"] = sig;
        versionBody = record.dump();
    }
    void serveBuild(std::string body) {
        server.http().Get("/builds/next.exe",
                          [body](const httplib::Request&, httplib::Response& res) {
                              res.set_content(body, "application/octet-stream");
                          });
    }
    LauncherBuild build{LAUNCHER_TEST_VERSION};
    StartOptions start;
    test::RecordingView view;
};

// The served script would leave started.txt behind if it ran, so the absence of that file shows
// that the build was not started.
TEST_F(SelfUpdateChecks, ABuildWhoseDigestDiffersIsRemovedAndNeverStarted) {
    serveBuild("#!/bin/sh\necho started > started.txt\n");
    startLauncherServer();
    // The digest of some other text, so the downloaded script cannot match it. No public key is
    // set in this test, which leaves the digest as the only check that can refuse.
    offer("9.9.9", test::sha256Hex("the build the server meant"));
    // With a file already in place, its absence at the end proves a removal. Otherwise the test
    // would also pass if nothing had ever been written there.
    test::writeFile(kHandOverFile, "an older hand-over file");
    runUpdateWorker(*client, build, start, view, view);  // returns: nothing was started
    // An assertion rather than an expectation, because errors[0] is read next and must exist.
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_TRUE(view.errors[0].starts_with(
        "ошибка проверки новой версии лаунчера: контрольная сумма не совпадает: получено "))
        << view.errors[0];
    EXPECT_FALSE(fs::exists(kHandOverFile));
    EXPECT_FALSE(fs::exists("started.txt"));
}

TEST_F(SelfUpdateChecks, AMissingSignatureRefusesTheUpdateBeforeAnyDownload) {
    const KeyPair key = makeKeyPair();
    serveBuild("build");
    startLauncherServer();
    // The digest is the right one for the served body, so the missing signature is the only ground
    // for refusal.
    offer("9.9.9", test::sha256Hex("build"));
    build.updatePublicKey = key.publicPem;
    runUpdateWorker(*client, build, start, view, view);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0], "ошибка проверки новой версии лаунчера: нет подписи");
    // No request for the build shows that the record is checked before the download, not after it.
    EXPECT_EQ(server.requestCount("/builds/next.exe"), 0u);
    EXPECT_FALSE(fs::exists(kHandOverFile));
}

// The mark of an earlier hand-over is set while the server still offers another version. Updating
// again could repeat without end, so the worker must print a line and go on to the ordinary sync.
TEST_F(SelfUpdateChecks, AfterAHandOverAStillDifferentVersionSyncsInsteadOfLooping) {
    files = {{"a.bin", "A"}};
    serveBuild("build");
    startLauncherServer();
    // The offer is good in itself: its digest matches the served build and no key asks for a
    // signature. Only afterHandOver keeps it from being downloaded.
    offer("9.9.9", test::sha256Hex("build"));
    start.afterHandOver = true;
    testing::internal::CaptureStdout();
    runUpdateWorker(*client, build, start, view, view);
    // The capture ends as soon as the worker returns, so the line about the postponed update must
    // be out by then. The finish is waited for separately.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(view.waitUntil([](auto& v) { return v.finished == 1; }));
    EXPECT_NE(out.find("Сервер объявляет версию \"9.9.9\", а эта сборка - \"" LAUNCHER_TEST_VERSION
                       "\": обновление отложено до следующего запуска\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(test::readFile("WoWClient/a.bin"), "A");
    EXPECT_EQ(server.requestCount("/builds/next.exe"), 0u) << "no second download";
    EXPECT_TRUE(view.errors.empty());
}

}  // namespace
}  // namespace launcher
