// The signed release against an attacker who can write the web server's files: whatever
// they change, a launcher built with the release key installs and runs nothing the last
// release it took does not name, says what it refused, and keeps Play on a whole client.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>
#include "core/crypto/ed25519.h"
#include "core/crypto/sha256.h"
#include "core/release/release.h"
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

class ReleaseAttacks : public NginxEndToEnd {
protected:
    void SetUp() override {
        EndToEndFixture::SetUp();
        fs::create_directories(root);
        fs::copy("server/static", root / "static", fs::copy_options::recursive);
        fs::copy_file("server/news.json", root / "news.json");
        fs::copy_file(test::binaryDir() / "tests/e2e-update-key/public.pem",
                      root / "release-key.pub");
        // Release 1, then release 2 (one file changed), each signed by the operator.
        publish({"--client", "server/client"});
        writeFile("v2/realmlist.wtf", "set realmlist v2.example.org\n");
        fs::copy("server/client", "v2",
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
        publish({"--client", "v2"});
        fs::copy(root / "current/content", "pristine", fs::copy_options::recursive);
        startNginx("nginx", kPort, root / "current");
    }

    void tool(std::vector<std::string> args) {
        args.insert(args.begin(), (test::binaryDir() / "launcher_server").string());
        test::ChildProcess run(args, {}, dir());
        ASSERT_EQ(run.wait(60s), std::optional<int>(0)) << run.out() << run.err();
    }
    void publish(std::vector<std::string> prepare) {
        prepare.insert(prepare.begin(), {"--prepare", root.string()});
        prepare.insert(prepare.end(), {"--release-key", operatorKey().string()});
        tool(prepare);
        tool({"--switch", root.string()});
    }
    static fs::path operatorKey() { return test::binaryDir() / "tests/e2e-update-key/private.pem"; }
    fs::path content() const { return root / "current/content"; }

    // A launcher of the player's, run until Play is on and the window has said what it
    // took; its output.
    test::ChildProcess run() {
        return test::ChildProcess({(test::binaryDir() / "tests/wow_launcher_e2e_signed").string()},
                                  {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                  dir() / "player");
    }
    void close(test::ChildProcess& launcher) {
        auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
        if (window) display.closeWindow(window->id);
        EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
    }

    // A release signed with `key`, naming the live list and build, as the attacker makes it.
    std::string forged(const std::string& privatePem, std::uint64_t number, std::int64_t expires,
                       const std::string& list) {
        Release r;
        r.number = number;
        r.expires = expires;
        r.clientFiles = {digestOfBytes(list), list.size()};
        r.launcher = {LAUNCHER_TEST_VERSION};
        ReleaseEnvelope e{.document = writeRelease(r)};
        EXPECT_TRUE(
            signEnvelope(e, ed25519PublicKeyHexOfPrivate(privatePem).value(), privatePem).ok());
        return writeEnvelope(e);
    }

    // A file the attacker lists (with its true digest) and places among the client's.
    void plant(const std::string& key, const std::string& bytes) {
        std::string list = readFile(content() / "client-files.json");
        nlohmann::json j = nlohmann::json::parse(list);
        j["files"][key] = digestOfBytes(bytes);
        j["sizes"][key] = bytes.size();
        writeFile(content() / "client-files.json", j.dump());
        // Written as a new file: the one there is the operator's, shared with the store.
        fs::remove(root / "current/client" / key);
        writeFile(root / "current/client" / key, bytes);
        writeFile(root / "files" / digestOfBytes(bytes), bytes);
    }

    const fs::path root = dir() / "srv";
};

TEST_F(ReleaseAttacks, NothingTheOperatorDidNotSignIsInstalledOrRun) {
    // The player takes release 2 and is whole.
    {
        test::ChildProcess first = run();
        ASSERT_TRUE(waitForPlay(first)) << first.out();
        close(first);
    }
    const std::string realmlist = readFile("player/WoWClient/realmlist.wtf");
    const test::KeyPair attacker = test::newKeyPair();
    struct Case {
        const char* name;
        std::function<void()> attack;
        std::string says;  // the window's status line; empty: nothing refused
    };
    const Case cases[] = {
        {"a DLL added to the list with its digest", [&] { plant("Wow.dll", "MZ evil"); },
         "обновление не принято: список файлов на сервере не тот, что назван в выпуске; можно "
         "играть в прежней версии"},
        {"another digest for a listed file",
         [&] { plant("realmlist.wtf", "set realmlist evil.example.org\n"); },
         "обновление не принято: список файлов на сервере не тот"},
        {"an older signed release served again",
         [&] {
             for (const char* record : {"release.json", "client-files.json", "version.json"})
                 fs::copy_file(root / "releases/1/content" / record, content() / record,
                               fs::copy_options::overwrite_existing);
         },
         "обновление не принято: сервер предлагает более старый выпуск (1, а принят уже 2)"},
        {"a release signed by another key",
         [&] {
             plant("Wow.dll", "MZ evil");
             writeFile(content() / "release.json",
                       forged(attacker.privatePem, 9, std::time(nullptr) + 86400,
                              readFile(content() / "client-files.json")));
         },
         "обновление не принято: подпись выпуска на сервере неверна"},
        {"the list of the release before with this release",
         [&] {
             fs::copy_file(root / "releases/1/content/client-files.json",
                           content() / "client-files.json", fs::copy_options::overwrite_existing);
         },
         "обновление не принято: список файлов на сервере не тот"},
        {"an expired release of the operator's",
         [&] {
             writeFile(content() / "release.json",
                       forged(readFile(operatorKey()), 9, std::time(nullptr) - 3600,
                              readFile(content() / "client-files.json")));
         },
         "обновление не принято: срок выпуска на сервере истёк"},
        {"a release of 100 MB",
         [&] { writeFile(content() / "release.json", std::string(100 << 20, ' ') + "{}"); },
         "обновление не принято: выпуск на сервере не читается"},
        {"an unsigned announcement and another build record",
         [&] {
             fs::copy_file("pristine/client-files.json", content() / "next-client-files.json");
             writeFile(content() / "version.json",
                       R"({"version":"9.9.9","url":"https://localhost:)" + std::to_string(kPort) +
                           R"(/builds/evil.exe"})");
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(content());
        fs::copy("pristine", content(), fs::copy_options::recursive);
        c.attack();
        const std::size_t logBefore = readFile("nginx/logs/access.log").size();
        test::ChildProcess launcher = run();
        std::optional<test::Probe> play = waitForPlay(launcher);
        ASSERT_TRUE(play && play->playEnabled) << "Play stays on: " << launcher.out();
        if (!c.says.empty()) {
            std::optional<test::Probe> said = waitForStatus(launcher, c.says, 20s);
            EXPECT_TRUE(said) << launcher.out();
            EXPECT_TRUE(said && said->playEnabled);
            EXPECT_TRUE(said && said->retry) << "another try is offered";
            EXPECT_NE(readFile("player/launcher.log").rfind("Выпуск сервера не принят: "),
                      std::string::npos);
        }
        close(launcher);
        EXPECT_FALSE(fs::exists("player/WoWClient/Wow.dll")) << "nothing planted installed";
        EXPECT_EQ(readFile("player/WoWClient/realmlist.wtf"), realmlist) << "nothing changed";
        const std::string asked = readFile("nginx/logs/access.log").substr(logBefore);
        for (const char* never : {"/builds/evil.exe", "/api/launcher/next-client-files",
                                  "/api/launcher/version", "/api/launcher/files/"})
            EXPECT_EQ(asked.find(never), std::string::npos) << never << " was asked:\n" << asked;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator("player/WoWClient", ec))
            EXPECT_FALSE(e.path().filename().string().ends_with(".next")) << e.path();
    }
}

// A player who took nothing yet meets a release nobody signed: nothing is installed, and
// the dialog says why and offers another try.
TEST_F(ReleaseAttacks, AFirstStartTakesNothingUnsigned) {
    writeFile(
        content() / "release.json",
        writeEnvelope(
            {.document = readEnvelope(readFile(content() / "release.json")).value().document}));
    test::ChildProcess launcher = run();
    auto dialog = display.findWindow("Download Error", 30s);
    ASSERT_TRUE(dialog) << launcher.out();
    EXPECT_NE(launcher.out().find("Выпуск сервера не принят: выпуск на сервере не подписан"),
              std::string::npos)
        << launcher.out();
    EXPECT_FALSE(fs::exists("player/WoWClient/realmlist.wtf"));
    EXPECT_EQ(readFile("nginx/logs/access.log").find("/api/launcher/files/"), std::string::npos);
}

}  // namespace
}  // namespace launcher
