// The operator's guide (deploy/README.md) run as written against nginx: each block marked
// "# guide:" is one step, and after each the players' side is checked with a launcher built
// with the release key, as players' launchers are.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "core/crypto/sha256.h"
#include "core/release/release.h"
#include "core/release/release_trust.h"
#include "e2e/nginx_fixture.h"
#include "support/test_keys.h"

namespace launcher {
namespace {

using namespace nginx_test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kPort;
using test::readFile;
using test::writeFile;

class GuideEndToEnd : public NginxEndToEnd {
protected:
    void SetUp() override {
        EndToEndFixture::SetUp();  // the client and the news; no server yet
        fs::create_directories(root);
        fs::copy("server/static", root / "static", fs::copy_options::recursive);
        fs::copy_file("server/news.json", root / "news.json");
        writeFile("keys/signing.key", LAUNCHER_TEST_DEV_SIGNING_KEY "\n");
        fs::copy("server/client", "next", fs::copy_options::recursive);
    }

    static fs::path releaseKey() { return test::binaryDir() / "tests/e2e-update-key/private.pem"; }
    static fs::path releasePublicKey() {
        return test::binaryDir() / "tests/e2e-update-key/public.pem";
    }
    std::string baseUrl() const { return "https://localhost:" + std::to_string(kPort); }

    // The block of the guide named `name`, run by bash with `vars` in its environment; its
    // exit status.
    int run(const std::string& name, std::map<std::string, std::string> vars = {}) {
        const std::string guide = readFile(test::sourceDir() / "deploy/README.md");
        const std::string start = "```sh\n# guide: " + name + "\n";
        std::size_t at = guide.find(start);
        EXPECT_NE(at, std::string::npos) << "no guide block " << name;
        if (at == std::string::npos) return -1;
        at += start.size();
        writeFile("step.sh", guide.substr(at, guide.find("```", at) - at));
        const std::map<std::string, std::string> defaults = {
            {"ROOT", root.string()},
            {"KEY_FILE", (dir() / "keys/signing.key").string()},
            {"CA", (ca() / "ca.pem").string()},
            {"BASE_URL", baseUrl()},
            {"RELEASE_KEY", releaseKey().string()}};
        vars.insert(defaults.begin(), defaults.end());  // what the step does not say itself
        vars["PATH"] = test::binaryDir().string() + ":" + std::getenv("PATH");
        test::ChildProcess bash({"/bin/bash", "step.sh"}, vars, dir());
        std::optional<int> status = bash.wait(120s);
        stepOut = bash.out() + bash.err();
        return status.value_or(-1);
    }
    void step(const std::string& name, std::map<std::string, std::string> vars = {}) {
        EXPECT_EQ(run(name, std::move(vars)), 0) << name << ":\n" << stepOut;
    }
    // What every release takes after it is prepared: signed on "the operator's machine",
    // checked, switched to.
    void signCheckSwitch(std::map<std::string, std::string> vars = {}) {
        step("sign", vars);
        step("check", vars);
        checkOut = stepOut;
        EXPECT_NE(checkOut.find("the set-up is ready for players"), std::string::npos) << checkOut;
        step("switch");
    }

    // The first setup (the news and its pictures in place before), served by nginx.
    void setUpServer() {
        step("first-setup", {{"NEW_CLIENT", (dir() / "server/client").string()},
                             {"RELEASE_PUBLIC_KEY", releasePublicKey().string()}});
        step("sign");
        startNginx("nginx", kPort, root / "current");
        step("check");
        step("switch");
    }

    // A launcher built with the release key (a player's) in the player's folder, run to
    // Play; its output.
    std::string syncToPlay(const std::string& program = "wow_launcher_e2e_signed",
                           const std::string& folder = "player") {
        fs::create_directories(folder);
        test::ChildProcess launcher({(test::binaryDir() / "tests" / program).string()},
                                    {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                    dir() / folder);
        std::optional<test::Probe> play = waitForPlay(launcher);
        EXPECT_TRUE(play && play->playEnabled) << launcher.out() << launcher.err();
        auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
        if (window) display.closeWindow(window->id);
        EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
        return launcher.out();
    }

    // The client the player should now hold: the live release's.
    void expectPlayerHolds(const fs::path& client) {
        for (const auto& entry : fs::recursive_directory_iterator(client)) {
            if (!entry.is_regular_file()) continue;
            fs::path key = entry.path().lexically_relative(client);
            EXPECT_TRUE(readFile("player/WoWClient" / key) == readFile(entry.path())) << key;
        }
    }

    Release liveRelease() {
        Result<ReleaseEnvelope> e = readEnvelope(readFile(root / "current/content/release.json"));
        Result<Release> r = readRelease(e.ok() ? e.value().document : "");
        EXPECT_TRUE(r.ok());
        return r.ok() ? r.value() : Release{};
    }

    void aNewClientVersion(unsigned seed) {
        writeFile("next/realmlist.wtf",
                  "set realmlist wow" + std::to_string(seed) + ".example.org\n");
        writeFile("next/Data/patch-N.MPQ", test::noise(100000, seed));
    }

    const fs::path root = dir() / "srv";
    std::string stepOut;
    std::string checkOut;  // what the last check said
};

TEST_F(GuideEndToEnd, FirstSetupRollOutAndRollBack) {
    setUpServer();
    syncToPlay();
    expectPlayerHolds(root / "current/client");
    EXPECT_EQ(liveRelease().number, 1u);

    // A release: one file changed, one added, one removed.
    aNewClientVersion(9);
    fs::remove("next/Interface/AddOns/Welcome/Welcome.toc");
    std::size_t before = filesByDigestIn("nginx").size();
    step("roll-out-prepare", {{"NEW_CLIENT", (dir() / "next").string()}});
    signCheckSwitch();
    std::string out = syncToPlay();
    expectPlayerHolds(root / "current/client");
    EXPECT_EQ(filesByDigestIn("nginx").size() - before, 2u) << "the changed and the added file";
    EXPECT_FALSE(fs::exists("player/WoWClient/Interface/AddOns/Welcome/Welcome.toc"))
        << "the retired file is gone: " << out;
    EXPECT_FALSE(fs::exists("player/WoWClient/Interface/AddOns/Welcome")) << "and its folder";

    // Rolled back: a new release, numbered above, with the old client; the player follows.
    step("roll-back", {{"TO", "releases/1"}});
    signCheckSwitch();
    EXPECT_EQ(liveRelease().number, 3u);
    syncToPlay();
    expectPlayerHolds(root / "releases/1/client");
    EXPECT_NE(readFile("player/launcher.log").find("Принят выпуск сервера 3"), std::string::npos);
}

TEST_F(GuideEndToEnd, MirrorsAndCachesHoldEveryRelease) {
    setUpServer();
    syncToPlay();
    const int mirrorPort = test::closedPort();
    const std::string mirrorUrl = "https://localhost:" + std::to_string(mirrorPort);
    fs::create_directories("mirror-root");
    startNginx("mirror", mirrorPort, dir() / "mirror-root",
               "    set $launcher_cache_secret s3cr3t;\n");
    for (int i = 0; i < 6; ++i)
        writeFile("next/Data/more-" + std::to_string(i) + ".MPQ", test::noise(50000, 20 + i));
    aNewClientVersion(10);
    std::map<std::string, std::string> withMirror{
        {"NEW_CLIENT", (dir() / "next").string()},
        {"RELEASE_OPTIONS", "--mirror " + mirrorUrl},
        {"MIRROR_ROOT", (dir() / "mirror-root").string()}};
    step("roll-out-prepare", withMirror);
    step("mirror-sync", withMirror);
    // The mirror holds the new release before it goes live: a player who starts meanwhile
    // still gets the live one from it, and one after the switch the new one.
    std::string outputs = syncToPlay("wow_launcher_e2e_signed", "before-switch");
    signCheckSwitch();
    EXPECT_NE(stepOut.find(" is live"), std::string::npos);
    outputs += syncToPlay();
    expectPlayerHolds(root / "current/client");
    EXPECT_EQ(readFile("before-switch/WoWClient/realmlist.wtf"),
              readFile(root / "releases/1/client/realmlist.wtf"));
    EXPECT_FALSE(filesByDigestIn("mirror").empty()) << "the mirror took its share";
    // The mirror holds both releases: every file of the one before is still served.
    for (const auto& entry : fs::directory_iterator(root / "files"))
        EXPECT_TRUE(fs::exists("mirror-root/files" / entry.path().filename()));

    // A cache in front of the mirror, named in a release of its own (nothing else changes).
    const int cachePort = test::closedPort();
    const std::string cacheUrl = "https://localhost:" + std::to_string(cachePort);
    startCache("cache", cachePort, mirrorPort, "s3cr3t");
    step("add-origin", {{"ORIGIN_OPTIONS", "--cache " + cacheUrl}});
    signCheckSwitch();
    EXPECT_NE(checkOut.find("ok: cache " + cacheUrl), std::string::npos) << checkOut;
    aNewClientVersion(11);
    step("roll-out-prepare", withMirror);  // says nothing of the mirror or the cache again
    step("mirror-sync", withMirror);
    signCheckSwitch();
    EXPECT_EQ(liveRelease().mirrors, std::vector<std::string>{mirrorUrl});
    EXPECT_EQ(liveRelease().caches, std::vector<std::string>{cacheUrl});
    const std::size_t fromServer = filesByDigestIn("nginx").size();
    outputs += syncToPlay();
    expectPlayerHolds(root / "current/client");
    EXPECT_EQ(filesByDigestIn("nginx").size(), fromServer) << "the cache served the changes";
    EXPECT_EQ(filesByDigestIn("cache").size(), 2u) << readFile("cache/logs/access.log");
    EXPECT_EQ(outputs.find("контрольная сумма не совпадает"), std::string::npos)
        << "no player met another version's bytes: " << outputs;

    // The mirror retired: later releases no longer name it, and it is not asked.
    const std::size_t mirrorBefore = filesByDigestIn("mirror").size();
    step("add-origin",
         {{"ORIGIN_OPTIONS", "--drop-mirror " + mirrorUrl + " --drop-cache " + cacheUrl}});
    signCheckSwitch();
    EXPECT_TRUE(liveRelease().mirrors.empty());
    aNewClientVersion(12);
    step("roll-out-prepare", {{"NEW_CLIENT", (dir() / "next").string()}});
    signCheckSwitch();
    syncToPlay();
    expectPlayerHolds(root / "current/client");
    EXPECT_EQ(filesByDigestIn("mirror").size(), mirrorBefore) << "a retired mirror is not asked";
}

TEST_F(GuideEndToEnd, ThePreLoadIsAnnouncedWithdrawnAndSwitchedTo) {
    setUpServer();
    syncToPlay();
    client.emplace("localhost", kPort);
    client->set_ca_cert_path((ca() / "ca.pem").c_str());
    client->enable_server_certificate_verification(true);
    aNewClientVersion(13);
    step("roll-out-prepare", {{"NEW_CLIENT", (dir() / "next").string()}});
    step("pre-load-announce");
    signCheckSwitch();
    ASSERT_TRUE(liveRelease().next);
    auto announced = client->Get("/api/launcher/next-client-files");
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->status, 200);
    EXPECT_TRUE(isNamedRecord(announced->body, *liveRelease().next));
    std::string out = syncToPlay();
    expectPlayerHolds("server/client");  // nothing of the next version before the switch

    step("pre-load-withdraw");
    signCheckSwitch();
    EXPECT_FALSE(liveRelease().next);
    EXPECT_EQ(client->Get("/api/launcher/next-client-files")->status, 404);

    aNewClientVersion(14);
    step("roll-out-prepare", {{"NEW_CLIENT", (dir() / "next").string()}});
    step("pre-load-announce");
    signCheckSwitch();
    step("pre-load-switch");
    signCheckSwitch();
    EXPECT_FALSE(liveRelease().next);
    EXPECT_EQ(client->Get("/api/launcher/next-client-files")->status, 404);
    syncToPlay();
    expectPlayerHolds(root / "current/client");
    EXPECT_EQ(readFile("player/WoWClient/realmlist.wtf"), readFile("next/realmlist.wtf"));
}

TEST_F(GuideEndToEnd, ALauncherUpdateAndBothKeysRotated) {
    setUpServer();
    syncToPlay();
    // A launcher update: the player's launcher hands over to the build the release names.
    step("update",
         {{"VERSION", LAUNCHER_TEST_NEXT_VERSION},
          {"BUILD", (test::binaryDir() / "tests/wow_launcher_e2e_signed_next").string()}});
    signCheckSwitch();
    test::placeProgram(test::binaryDir() / "tests/wow_launcher_e2e_signed",
                       "player/wow_launcher.exe");
    test::ChildProcess first({(dir() / "player/wow_launcher.exe").string()},
                             {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                             dir() / "player");
    auto updated = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_NEXT_VERSION, 90s);
    ASSERT_TRUE(updated) << first.out() << first.err();
    EXPECT_TRUE(readFile("player/wow_launcher.exe") ==
                readFile(test::binaryDir() / "tests/wow_launcher_e2e_signed_next"));
    display.closeWindow(updated->id);
    const std::string log = readFile("player/launcher.log");
    EXPECT_NE(
        log.find("Обновление лаунчера " LAUNCHER_TEST_VERSION " -> " LAUNCHER_TEST_NEXT_VERSION),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Сборка " LAUNCHER_TEST_NEXT_VERSION " заменила файл лаунчера"),
              std::string::npos);

    // The release key rotated: signed by both once, by the new one after; the player's
    // launcher (built with the old key) follows, and the old key alone no longer serves.
    const test::KeyPair next = test::newKeyPair();
    writeFile("keys/release-next.pem", next.privatePem);
    auto runUpdated = [&] {
        test::ChildProcess launcher({(dir() / "player/wow_launcher.exe").string()},
                                    {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                    dir() / "player");
        std::optional<test::Probe> probe = waitForPlay(launcher);
        auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_NEXT_VERSION, 5s);
        if (window) display.closeWindow(window->id);
        launcher.wait(10s);
        return probe;
    };
    step("release-key-rotation");
    signCheckSwitch({{"PREVIOUS_RELEASE_KEY", releaseKey().string()},
                     {"RELEASE_KEY", (dir() / "keys/release-next.pem").string()}});
    ASSERT_TRUE(runUpdated());
    EXPECT_EQ(loadReleaseState("player/wow_launcher.release").key, next.publicHex);
    aNewClientVersion(15);
    step("roll-out-prepare", {{"NEW_CLIENT", (dir() / "next").string()}});
    EXPECT_NE(run("sign"), 0) << "the old key alone signs no longer";
    signCheckSwitch({{"RELEASE_KEY", (dir() / "keys/release-next.pem").string()}});
    ASSERT_TRUE(runUpdated());
    expectPlayerHolds(root / "current/client");

    // The signing key rotated: during the window launchers of both keys are served.
    step("signing-key-rotation", {{"NEW_SIGNING_KEY", "n3wk3y"}});
    const std::string keys = readFile("keys/signing.key");
    EXPECT_EQ(keys, "n3wk3y\n" LAUNCHER_TEST_DEV_SIGNING_KEY "\n");
    fs::copy_file("keys/signing.key", "nginx/signing.key", fs::copy_options::overwrite_existing);
    client.emplace("localhost", kPort);
    client->set_ca_cert_path((ca() / "ca.pem").c_str());
    client->enable_server_certificate_verification(true);
    EXPECT_EQ(statusOf("realmlist.wtf", signedHeaders(0, "n3wk3y")), 200);
    EXPECT_EQ(statusOf("realmlist.wtf", signedHeaders(0, LAUNCHER_TEST_DEV_SIGNING_KEY)), 200);
    EXPECT_EQ(statusOf("realmlist.wtf", signedHeaders(0, "n0tak3y")), 403);

    // Which launchers the players run, from nginx's own log.
    step("count-versions", {{"ACCESS_LOG", (dir() / "nginx/logs/access.log").string()}});
    EXPECT_NE(stepOut.find("MorvekLauncher/" LAUNCHER_TEST_VERSION " (Linux)"), std::string::npos)
        << stepOut;
    EXPECT_NE(stepOut.find("MorvekLauncher/" LAUNCHER_TEST_NEXT_VERSION " (Linux)"),
              std::string::npos);
}

// Each block stops at the first step that fails, and a block run twice does what it did
// once.
TEST_F(GuideEndToEnd, BlocksThatCannotHalfRun) {
    setUpServer();
    struct Row {
        const char* name;
        std::function<void()> before;
        std::string block;
        std::map<std::string, std::string> vars;
        bool succeeds;
        std::string says;
    };
    const std::string next = (dir() / "next").string();
    const Row rows[] = {
        {"a client folder mistyped",
         [] {},
         "roll-out-prepare",
         {{"NEW_CLIENT", next + "-typo"}},
         false,
         "client folder not found"},
        {"the live client again",
         [] {},
         "roll-out-prepare",
         {{"NEW_CLIENT", (dir() / "server/client").string()}},
         false,
         "is the live client"},
        {"prepared twice",
         [&] {
             aNewClientVersion(16);
             step("roll-out-prepare", {{"NEW_CLIENT", next}});
         },
         "roll-out-prepare",
         {{"NEW_CLIENT", next}},
         true,
         "is prepared already"},
        {"a prepare cut short before",
         [&] {
             fs::create_directories(root / "releases/.9.tmp/client");
             fs::create_directories(root / "releases/3.tmp");
         },
         "roll-out-prepare",
         {{"NEW_CLIENT", next}},
         true,
         ""},
        {"switched unsigned",
         [&] {
             aNewClientVersion(17);
             step("roll-out-prepare", {{"NEW_CLIENT", next}});
         },
         "switch",
         {},
         false,
         "is not signed"},
        {"the first setup again",
         [] {},
         "first-setup",
         {{"NEW_CLIENT", (dir() / "server/client").string()},
          {"RELEASE_PUBLIC_KEY", releasePublicKey().string()}},
         true,
         "set up already"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        const std::string live = fs::read_symlink(root / "current").string();
        EXPECT_EQ(run(row.block, row.vars) == 0, row.succeeds) << stepOut;
        EXPECT_NE(stepOut.find(row.says), std::string::npos) << stepOut;
        EXPECT_EQ(fs::read_symlink(root / "current").string(), live) << "nothing went live";
        EXPECT_FALSE(fs::exists(root / "releases/.9.tmp"));
        EXPECT_FALSE(fs::exists(root / "releases/1/client/client")) << "nothing nested";
    }
    // Every release folder a prepare left is whole and numbered.
    for (const auto& entry : fs::directory_iterator(root / "releases")) {
        const std::string name = entry.path().filename().string();
        if (name == "3.tmp") continue;  // not the tool's, and never taken for a release
        EXPECT_TRUE(fs::exists(entry.path() / "content/release.json")) << name;
    }
    syncToPlay();
    expectPlayerHolds(root / "current/client");
}

// The check asks the servers as launchers do, and names each fault it finds there with
// its origin and file.
TEST_F(GuideEndToEnd, TheCheckFindsWhatTheServersGetWrong) {
    setUpServer();
    const int mirrorPort = test::closedPort();
    const std::string mirrorUrl = "https://localhost:" + std::to_string(mirrorPort);
    fs::create_directories("mirror-root");
    startNginx("mirror", mirrorPort, dir() / "mirror-root");
    writeFile("next/Data/large.MPQ", test::noise(3 << 20, 40));
    std::map<std::string, std::string> withMirror{
        {"NEW_CLIENT", (dir() / "next").string()},
        {"RELEASE_OPTIONS", "--mirror " + mirrorUrl},
        {"MIRROR_ROOT", (dir() / "mirror-root").string()}};
    step("roll-out-prepare", withMirror);
    step("mirror-sync", withMirror);
    signCheckSwitch();
    const std::string largest =
        "mirror-root/files/" + digestOfBytes(readFile("next/Data/large.MPQ"));
    writeFile("keys/other.key", "n0t-th3-k3y\n");
    struct Row {
        const char* name;
        std::function<void()> plant, mend;
        std::map<std::string, std::string> vars;
        std::string says;
    };
    const Row rows[] = {
        {"the main server down",
         [&] { stopNginx("nginx"); },
         [&] { startNginx("nginx", kPort, root / "current"); },
         {},
         "problem: the server " + baseUrl() + " cannot be reached as a launcher does"},
        {"a key file nginx does not check",
         [] {},
         [] {},
         {{"KEY_FILE", (dir() / "keys/other.key").string()}},
         "problem: the server " + baseUrl() + " refuses requests signed with the signing key"},
        {"a stale file on a mirror",
         [&] {
             fs::copy_file(largest, "kept.bin");
             fs::remove(largest);
             writeFile(largest, test::noise(1 << 20, 41));
         },
         [&] {
             fs::remove(largest);
             fs::copy_file("kept.bin", largest);
             fs::remove("kept.bin");
         },
         {},
         "problem: mirror " + mirrorUrl +
             " does not serve as listed: Data/large.MPQ (signed, by digest): another version"},
        {"a digest missing on a mirror",
         [&] { fs::rename(largest, "kept.bin"); },
         [&] { fs::rename("kept.bin", largest); },
         {},
         "problem: mirror " + mirrorUrl +
             " does not serve as listed: Data/large.MPQ (signed, by digest): 404"},
    };
    // The mirror keeps the files it served open for a while: after a change it is
    // reloaded, as its operator would, so that it serves what it holds now.
    auto atRest = [&] { reloadNginx("mirror", mirrorPort, dir() / "mirror-root"); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.plant();
        atRest();
        EXPECT_NE(run("check", row.vars), 0) << stepOut;
        EXPECT_NE(stepOut.find(row.says), std::string::npos) << stepOut;
        row.mend();
        atRest();
        EXPECT_EQ(run("check"), 0) << "mended: " << stepOut;
    }
}

}  // namespace
}  // namespace launcher
