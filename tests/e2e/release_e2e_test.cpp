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

// Serves a real release tree made by the operator's tool, where the base class serves plain
// exported records. Tests change files under root/current as someone with write access to the
// server could, then run a launcher against the running nginx and look at its window, its files
// and the access log.
class ReleaseAttacks : public NginxEndToEnd {
protected:
    // Skips NginxEndToEnd::SetUp on purpose of layout: nginx has to serve root/current here, and
    // that exists only after the first publish. The inherited `client` therefore stays empty.
    void SetUp() override {
        EndToEndFixture::SetUp();
        fs::create_directories(root);
        fs::copy("server/static", root / "static", fs::copy_options::recursive);
        fs::copy_file("server/news.json", root / "news.json");
        fs::copy_file(test::binaryDir() / "tests/e2e-update-key/public.pem",
                      root / "release-key.pub");
        // Release 1, then release 2 (one file changed), each signed by the operator.
        publish({"--client", "server/client"});
        // Written before the copy, whose skip_existing then leaves this file alone, so v2 is
        // server/client with a different realmlist.wtf.
        writeFile("v2/realmlist.wtf", "set realmlist v2.example.org\n");
        fs::copy("server/client", "v2",
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
        publish({"--client", "v2"});
        // Taken after the second switch, so it holds the records of release 2; the tests restore
        // content() from it.
        fs::copy(root / "current/content", "pristine", fs::copy_options::recursive);
        startNginx("nginx", kPort, root / "current");
    }

    void tool(std::vector<std::string> args) {
        args.insert(args.begin(), (test::binaryDir() / "launcher_server").string());
        test::ChildProcess run(args, {}, dir());
        ASSERT_EQ(run.wait(60s), std::optional<int>(0)) << run.out() << run.err();
    }
    // Puts the two fixed options around the caller's, prepares the release in the tree and then
    // switches to it. The calls are numbered by order: the first in a test's tree is release 1,
    // the second release 2.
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
    // Goes on without a window, unlike closeLauncher, so that the exit code is still checked and
    // reported.
    void close(test::ChildProcess& launcher) {
        auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
        if (window) display.closeWindow(window->id);
        EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
    }

    // A release signed with `key`, naming the live list and build, as the attacker makes it.
    std::string forged(const std::string& privatePem, std::uint64_t number, std::int64_t expires,
                       const std::string& list) {
        // The number, the expiry in Unix seconds, and the list's digest and size are filled in
        // consistently. A test can then make one thing wrong, such as the key or the date, and
        // know that the refusal comes from it.
        Release r;
        r.number = number;
        r.expires = expires;
        r.clientFiles = {digestOfBytes(list), list.size()};
        r.launcher = {LAUNCHER_TEST_VERSION};
        ReleaseEnvelope e{.document = writeRelease(r)};
        // The public key is derived from the private one passed in, so the signature always
        // matches the key the envelope names. What differs for a foreign key is only that it is
        // not the operator's.
        EXPECT_TRUE(
            signEnvelope(e, ed25519PublicKeyHexOfPrivate(privatePem).value(), privatePem).ok());
        return writeEnvelope(e);
    }

    // A file the attacker lists (with its true digest) and places among the client's.
    void plant(const std::string& key, const std::string& bytes) {
        std::string list = readFile(content() / "client-files.json");
        nlohmann::json j = nlohmann::json::parse(list);
        // Adds the key or replaces its entry. Digest and size both fit the planted bytes, so the
        // list agrees with the files; what it no longer agrees with is the list digest in the
        // signed release.
        j["files"][key] = digestOfBytes(bytes);
        j["sizes"][key] = bytes.size();
        writeFile(content() / "client-files.json", j.dump());
        // Written as a new file: the one there is the operator's, shared with the store.
        fs::remove(root / "current/client" / key);
        writeFile(root / "current/client" / key, bytes);
        // Also stored under its digest, so that the file could really be fetched if a launcher
        // asked for it by digest.
        writeFile(root / "files" / digestOfBytes(bytes), bytes);
    }

    // Initialised while the fixture is constructed, so dir() is called before SetUp runs.
    const fs::path root = dir() / "srv";
};

TEST_F(ReleaseAttacks, NothingTheOperatorDidNotSignIsInstalledOrRun) {
    // The player takes release 2 and is whole.
    {
        test::ChildProcess first = run();
        ASSERT_TRUE(waitForPlay(first)) << first.out();
        close(first);
    }
    // Read after release 2 was installed, this is the state that each case below must leave
    // unchanged.
    const std::string realmlist = readFile("player/WoWClient/realmlist.wtf");
    const test::KeyPair attacker = test::newKeyPair();
    struct Case {
        const char* name;
        std::function<void()> attack;
        std::string says;  // the window's status line; empty: nothing refused
    };
    // Each case changes content() after it was restored to release 2, and names the start of the
    // message expected. The 100 MB case writes 104857600 spaces before "{}", which is still
    // well-formed JSON, so the file is merely huge. The player's folder is kept between cases, so
    // release 2 remains the last one accepted.
    const Case cases[] = {
        {"a DLL added to the list with its digest", [&] { plant("Wow.dll", "MZ evil"); },
         "обновление не принято: список файлов на сервере не тот, что назван в выпуске; можно "
         "играть в прежней версии"},
        {"another digest for a listed file",
         [&] { plant("realmlist.wtf", "set realmlist evil.example.org\n"); },
         "обновление не принято: список файлов на сервере не тот"},
        {"an older signed release served again",
         [&] {
             // The three records are taken together, so release 1 is consistent in itself and
             // correctly signed. It can be refused only for its number, 1 being below the accepted
             // 2.
             for (const char* record : {"release.json", "client-files.json", "version.json"})
                 fs::copy_file(root / "releases/1/content" / record, content() / record,
                               fs::copy_options::overwrite_existing);
         },
         "обновление не принято: сервер предлагает более старый выпуск (1, а принят уже 2)"},
        {"a release signed by another key",
         [&] {
             // Number 9 is above 2 and the expiry is a day ahead, and the release names the
             // altered list, so neither age nor digest is a reason to refuse it. The signing key
             // is.
             plant("Wow.dll", "MZ evil");
             writeFile(content() / "release.json",
                       forged(attacker.privatePem, 9, std::time(nullptr) + 86400,
                              readFile(content() / "client-files.json")));
         },
         "обновление не принято: подпись выпуска на сервере неверна"},
        {"the list of the release before with this release",
         [&] {
             // Only the list goes back to release 1, while release.json stays that of release 2,
             // so the digest it names no longer fits.
             fs::copy_file(root / "releases/1/content/client-files.json",
                           content() / "client-files.json", fs::copy_options::overwrite_existing);
         },
         "обновление не принято: список файлов на сервере не тот"},
        {"an expired release of the operator's",
         [&] {
             // Signed with the operator's real key and numbered above 2, but expired an hour ago,
             // so the date alone decides.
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
             // release.json and client-files.json stay as signed, so no refusal is shown. The two
             // changed records are not covered by the release, and the request check below expects
             // that the launcher never asks for them or for the build they name.
             fs::copy_file("pristine/client-files.json", content() / "next-client-files.json");
             writeFile(content() / "version.json",
                       R"({"version":"9.9.9","url":"https://localhost:)" + std::to_string(kPort) +
                           R"(/builds/evil.exe"})");
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the records are put back. Files planted under current/client and files/ stay there,
        // but the restored list does not name them.
        fs::remove_all(content());
        fs::copy("pristine", content(), fs::copy_options::recursive);
        c.attack();
        // The log is cut here because it already holds requests that are forbidden below: the
        // first install fetched files, and the start probe in startNginx asked for
        // /api/launcher/version.
        const std::size_t logBefore = readFile("nginx/logs/access.log").size();
        test::ChildProcess launcher = run();
        std::optional<test::Probe> play = waitForPlay(launcher);
        ASSERT_TRUE(play && play->playEnabled) << "Play stays on: " << launcher.out();
        if (!c.says.empty()) {
            // Play must still be enabled at the moment the refusal is shown, not just before it,
            // so the probe that carries the message is checked again.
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
        // Read after the launcher has exited, so late requests are included. A refused release
        // must not lead to any file download, not even of a listed file.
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
    // The envelope is rebuilt from the document alone, which stays as the operator wrote it, so
    // the missing signature is the one difference.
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
    // The whole log can be searched here: no launcher ran before, and the start probe asks for no
    // file by digest.
    EXPECT_EQ(readFile("nginx/logs/access.log").find("/api/launcher/files/"), std::string::npos);
}

// Patch day through a cache in front of a mirror: many players at once cost the origins
// about one copy of what changed, and every player's files are the release's.
TEST_F(ReleaseAttacks, PlayersThroughACacheCostTheOriginsOneCopy) {
    // Twenty players each need 8 files of 2 MiB, so one copy of the change is 16777216 bytes and
    // the cache has to send at least 335544320.
    constexpr int kPlayers = 20;
    constexpr std::size_t kChanged = 8, kSize = std::size_t{2} << 20;  // 16 MiB in all
    const int mirrorPort = test::closedPort(), cachePort = test::closedPort();
    fs::create_directories("mirror-root");
    // The secret set here has to be the one given to startCache, or the mirror would not take the
    // cache's requests. An empty mirror-root is enough for the start, as any status counts as an
    // answer.
    startNginx("mirror", mirrorPort, dir() / "mirror-root",
               "    set $launcher_cache_secret c4ch3;\n");
    startCache("cache", cachePort, mirrorPort, "c4ch3");
    // The players hold release 2; release 3 adds what changes, named with the cache.
    for (int p = 0; p < kPlayers; ++p) {
        fs::create_directories("players/" + std::to_string(p));
        // Copied before release 3 is published, while current/client is still release 2; later
        // copies would already contain the new files and nothing would be downloaded.
        fs::copy(root / "current/client", "players/" + std::to_string(p) + "/WoWClient",
                 fs::copy_options::recursive);
    }
    fs::copy("v2", "v3", fs::copy_options::recursive);
    // The second argument runs from 300 to 307, one for each file. Files with equal bytes would
    // share one digest, and with it one name in the store, and the byte counts below would not
    // hold.
    for (std::size_t i = 0; i < kChanged; ++i)
        writeFile("v3/Data/patch-" + std::to_string(i) + ".MPQ", test::noise(kSize, 300 + i));
    publish({"--client", "v3", "--mirror", "https://localhost:" + std::to_string(mirrorPort),
             "--cache", "https://localhost:" + std::to_string(cachePort)});
    // Has to follow publish, which puts the new files in the store, and precede the players, so
    // that the mirror is complete when they ask.
    fs::copy(root / "files", "mirror-root/files", fs::copy_options::recursive);  // mirror-sync
    // Taken after publish, so requests made while publishing do not count as the players'.
    const std::size_t mainBefore = readFile("nginx/logs/access.log").size();

    std::vector<std::unique_ptr<test::ChildProcess>> players;
    // All processes are started before the first wait, so they compete for the same files at once.
    // That is the situation in which a cache could pass the same request on many times.
    for (int p = 0; p < kPlayers; ++p)
        players.push_back(std::make_unique<test::ChildProcess>(
            std::vector<std::string>{(test::binaryDir() / "bench/sync_engine").string(), "download",
                                     "https://localhost:" + std::to_string(kPort),
                                     (ca() / "ca.pem").string()},
            std::map<std::string, std::string>{
                {"SYNC_ENGINE_RELEASE_KEY",
                 (test::binaryDir() / "tests/e2e-update-key/public.pem").string()}},
            dir() / "players" / std::to_string(p)));
    for (auto& player : players)
        EXPECT_EQ(player->wait(120s), std::optional<int>(0)) << player->out() << player->err();
    for (int p = 0; p < kPlayers; ++p)
        for (std::size_t i = 0; i < kChanged; ++i) {
            const std::string key = "Data/patch-" + std::to_string(i) + ".MPQ";
            // Compared inside EXPECT_TRUE so that a mismatch prints the player and key, not two
            // files of 2 MiB.
            EXPECT_TRUE(readFile("players/" + std::to_string(p) + "/WoWClient/" + key) ==
                        readFile("v3/" + key))
                << p << " " << key;
        }
    auto bodyBytes = [&](const std::string& name) {
        std::uint64_t bytes = 0;
        // Sums whatever the status, so ranges and broken transfers count towards the cost as well.
        for (const Sent& one : filesByDigestIn(name)) bytes += one.bytes;
        return bytes;
    };
    // Adds the main server's share to the mirror's. Its log is parsed by hand, in the way
    // requestsIn does it, because that function reads from the start of the log and the count here
    // begins at mainBefore.
    const std::uint64_t origins = bodyBytes("mirror") + [&] {
        std::uint64_t bytes = 0;
        std::istringstream log(readFile("nginx/logs/access.log").substr(mainBefore));
        for (std::string line; std::getline(log, line);) {
            std::size_t request = line.find("\" ");
            if (line.find("/api/launcher/files/") == std::string::npos ||
                request == std::string::npos)
                continue;
            int status = 0;
            std::uint64_t sent = 0;
            std::istringstream(line.substr(request + 2)) >> status >> sent;
            bytes += sent;
        }
        return bytes;
    }();
    const std::uint64_t oneCopy = kChanged * kSize;
    std::printf("origins sent %llu bytes for %llu changed, the cache %llu\n",
                static_cast<unsigned long long>(origins), static_cast<unsigned long long>(oneCopy),
                static_cast<unsigned long long>(bodyBytes("cache")));
    // Allows a fifth above one copy, 20132659 bytes. Multiplying before dividing matters, since 12
    // / 10 alone is 1 in integers.
    EXPECT_LE(origins, oneCopy * 12 / 10) << "the origins sent " << origins << " bytes";
    // The lower bound shows that the players' bytes came through the cache, so the low figure for
    // the origins is due to it.
    EXPECT_GE(bodyBytes("cache"), oneCopy * kPlayers) << "the cache served every player";
}

}  // namespace
}  // namespace launcher
