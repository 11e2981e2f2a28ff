// What the launcher checks before it runs a build the server offers: its digest, its
// signature, and that a hand-over does not repeat in one run.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/selfupdate/handover.h"
#include "core/startup/start_options.h"
#include "core/startup/update_worker.h"
#include "support/launcher_server.h"
#include "support/recording_view.h"
#include "support/test_keys.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// A missing or null key reads as empty, and key names match in any letter case. A value of the
// wrong type fails the whole record, so a malformed digest is not mistaken for one that was left
// out.
TEST(UpdateRecord, TheNewKeysAreReadAndTheirTypesChecked) {
    struct Case {
        const char* body;
        // When false, the record must be refused and the two strings below are not compared.
        bool read;
        std::string sha256, signature;
    };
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
        if (!record.ok()) continue;
        EXPECT_EQ(record.value().Sha256, c.sha256) << c.body;
        EXPECT_EQ(record.value().Signature, c.signature) << c.body;
    }
}

// Runs the worker against a record that carries a digest. The build has no release key unless a
// test sets one, and that key decides whether the worker goes by the version record or by the
// signed release.
class SelfUpdateChecks : public test::LauncherServerFixture {
protected:
    // The digest is sent as given, whether or not it fits what serveBuild() serves; the tests make
    // a mismatch by hashing other text.
    void offer(const std::string& version, const std::string& digest, const std::string& sig = "") {
        nlohmann::json record = {{"version", version},
                                 {"url", server.baseUrl() + "/builds/next.exe"},
                                 {"sha256", digest}};
        // An empty signature leaves the key out of the record altogether.
        if (!sig.empty()) record["signature"] = sig;
        versionBody = record.dump();
    }
    void serveBuild(std::string body) {
        // The handler keeps its own copy of the body, as it answers requests long after this
        // method has returned.
        server.http().Get("/builds/next.exe",
                          [body](const httplib::Request&, httplib::Response& res) {
                              res.set_content(body, "application/octet-stream");
                          });
    }
    // Not const: the signed-release test puts a key in before it runs the worker.
    LauncherBuild build{LAUNCHER_TEST_VERSION};
    StartOptions start;
    test::RecordingView view;
};

TEST_F(SelfUpdateChecks, ABuildWhoseDigestDiffersIsRemovedAndNeverStarted) {
    serveBuild("#!/bin/sh\necho started > started.txt\n");
    startLauncherServer();
    // A well-formed digest of other text, so the refusal comes from comparing it and not from its
    // form.
    offer("9.9.9", test::sha256Hex("the build the server meant"));
    // With a file already under that name, the check below covers the leftover as well as the
    // refused download: neither may remain where it could be started.
    test::writeFile(kHandOverFile, "an older hand-over file");
    runUpdateWorker(*client, build, ClientInstall::besideLauncher(), start, view,
                    view);  // returns: nothing was started
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_TRUE(view.errors[0].starts_with(
        "ошибка проверки новой версии лаунчера: контрольная сумма не совпадает: получено "))
        << view.errors[0];
    EXPECT_FALSE(fs::exists(kHandOverFile));
    EXPECT_FALSE(fs::exists("started.txt"));
}

// A self-update paused by the player waits for "Продолжить", and a stop ends that wait
// without a word or a start.
TEST_F(SelfUpdateChecks, APausedUpdateWaitsButEndsWithTheStop) {
    // The same text is served and hashed, so the digest matches and only the pause holds the build
    // back. Were the start to go ahead, started.txt would show it.
    const std::string program = "#!/bin/sh\necho started > started.txt\n";
    // The player pauses as the build is asked for: the records have come.
    server.http().Get("/builds/next.exe",
                      [this, program](const httplib::Request&, httplib::Response& res) {
                          client->controls().pause();
                          res.set_content(program, "application/octet-stream");
                      });
    startLauncherServer();
    offer("9.9.9", test::sha256Hex(program));
    std::stop_source stop;
    // The worker is expected not to return while paused, so it needs a thread of its own for the
    // test to go on and stop it.
    std::thread update([&] {
        runUpdateWorker(*client, build, ClientInstall::besideLauncher(), start, view, view,
                        stop.get_token());
    });
    // Gives the download request up to 2000 waits of 10 ms, about 20 seconds, and goes on as soon
    // as the pause is set.
    for (int i = 0; i < 2000 && !client->controls().paused(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(client->controls().paused()) << "the build was never asked for";
    EXPECT_FALSE(
        view.waitUntil([](auto& v) { return !v.errors.empty(); }, std::chrono::milliseconds(300)))
        << "paused: it waits";
    // Requested while the pause still holds, so it is the stop that has to end the wait.
    stop.request_stop();
    update.join();  // returns: the test would hang otherwise
    // Only after the join: resuming earlier could release the worker and hide a stop that does not
    // reach a paused update.
    client->controls().resume();
    EXPECT_TRUE(view.errors.empty());
    EXPECT_FALSE(fs::exists("started.txt"));
}

// A build with a release key runs only the build its release names: an unsigned release,
// or a version record pointing at another build, fetches nothing; a signed release whose
// build the server then serves with other bytes starts nothing.
TEST_F(SelfUpdateChecks, OnlyTheBuildASignedReleaseNamesIsRun) {
    // The public half goes into the build and the private half signs the releases, so a release
    // signed by any other pair must be refused.
    const test::KeyPair key = test::newKeyPair();
    serveBuild("the bytes the server sends");
    startLauncherServer();
    offer("9.9.9", test::sha256Hex("the bytes the server sends"));  // the record is ignored
    build.releaseKey = key.publicPem;
    const std::string url = server.baseUrl() + "/builds/next.exe";
    struct Case {
        const char* name;
        std::string release;
        std::string error;
    };
    // Each case gets further than the one before: no release, one without a signature, one signed
    // by a foreign key though its digest is right, and one properly signed whose digest differs
    // from the served bytes. Only the last may reach the download, where the digest check stops
    // it.
    const Case cases[] = {
        {"none published", "", "сервер не публикует подписанный выпуск"},
        {"unsigned", writeEnvelope({.document = writeRelease(Release{})}),
         "выпуск на сервере не подписан"},
        {"another key's",
         test::signedRelease(test::newKeyPair().privatePem, 1, listBody(),
                             {"9.9.9", url, test::sha256Hex("the bytes the server sends")}),
         "подпись выпуска на сервере неверна"},
        {"the operator's, naming other bytes",
         test::signedRelease(key.privatePem, 1, listBody(),
                             {"9.9.9", url, test::sha256Hex("the build the operator signed")}),
         "ошибка проверки новой версии лаунчера: контрольная сумма не совпадает: получено "},
    };
    for (const Case& c : cases) {
        setRelease(c.release);
        // A new view for each case, so one error per case can be counted without clearing.
        test::RecordingView seen;
        runUpdateWorker(*client, build, ClientInstall::besideLauncher(), start, seen,
                        seen);  // returns: nothing was started
        ASSERT_EQ(seen.errors.size(), 1u) << c.name;
        EXPECT_TRUE(seen.errors[0].starts_with(c.error)) << c.name << ": " << seen.errors[0];
        EXPECT_FALSE(fs::exists(kHandOverFile)) << c.name;
    }
    // The total over all four cases: the first three add nothing and the last adds one.
    EXPECT_EQ(server.requestCount("/builds/next.exe"), 1u) << "the signed one only";
    // With a release key the version, address and digest come from the signed release, so the
    // matching record offered above is never asked for.
    EXPECT_EQ(server.requestCount(kVersionPath), 0u) << "the release is all it reads";
}

TEST_F(SelfUpdateChecks, AfterAHandOverAStillDifferentVersionSyncsInsteadOfLooping) {
    // Gives the sync one file to fetch, so its work can be seen on disk as WoWClient/a.bin.
    files = {{"a.bin", "A"}};
    serveBuild("build");
    startLauncherServer();
    offer("9.9.9", test::sha256Hex("build"));
    // Marks this run as one started by a hand-over. Without it the offer of 9.9.9, with its
    // matching digest, would be downloaded and started again, and a server announcing a version
    // its build does not have would repeat that at every start.
    start.afterHandOver = true;
    testing::internal::CaptureStdout();
    runUpdateWorker(*client, build, ClientInstall::besideLauncher(), start, view, view);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(view.waitUntil([](auto& v) { return v.finished == 1; }));
    // The message is joined from adjacent literals, so LAUNCHER_TEST_VERSION has to be a string
    // literal macro.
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
