// The self-update with the reference server and real launcher binaries, as a hostile or
// careless server would make it go: a cut build, a build of another version than the one
// announced, and updates signed with the operator's key.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/end_to_end.h"
#include "support/test_server.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;

using test::kPort;
const std::string kBuildPath = "/builds/wow_launcher.exe";

class SelfUpdateEndToEnd : public test::EndToEndFixture {
protected:
    static fs::path program(const std::string& name) { return test::binaryDir() / "tests" / name; }

    // The server offers `build` (from --static) as `version`; the address may name another
    // host serving it.
    void offer(const std::string& version, const std::string& build,
               const std::vector<std::string>& extra = {}, int buildPort = kPort) {
        fs::create_directories("server/static/builds");
        fs::copy_file(program(build), "server/static" + kBuildPath,
                      fs::copy_options::overwrite_existing);
        startServer(kPort, test::binaryDir() / "tests/e2e-ca", version,
                    "https://localhost:" + std::to_string(buildPort) + kBuildPath, extra);
    }

    test::ChildProcess startLauncher(const std::string& name) {
        test::placeProgram(program(name), "player/wow_launcher.exe");
        return test::ChildProcess({(dir() / "player/wow_launcher.exe").string()},
                                  {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}},
                                  dir() / "player");
    }

    std::size_t buildDownloads() const {
        std::string log = server->err();
        std::size_t n = 0;
        for (std::size_t at = 0;
             (at = log.find("GET " + kBuildPath + " 200", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }

    // The launcher shows the error dialog, keeps its file and starts nothing.
    void expectRefused(test::ChildProcess& launcher, const std::string& name) {
        EXPECT_TRUE(display.findWindow("Download Error", 30s)) << launcher.out() << launcher.err();
        EXPECT_EQ(readFile("player/wow_launcher.exe"), readFile(program(name)));
        EXPECT_FALSE(fs::exists("player/wow_launcher.exe.new.exe"));
        auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
        ASSERT_TRUE(window);
        display.closeWindow(window->id);
        EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
    }
};

TEST_F(SelfUpdateEndToEnd, ABuildCutShortWithoutALengthIsRefused) {
    // The record carries the digest of the whole build; another server sends 90 % of it
    // and closes the connection, with no length said: to the client that ends the body.
    std::string error;
    std::optional<DevCertificates> certs =
        devCertificatesIn(test::binaryDir() / "tests/e2e-ca", error);
    ASSERT_TRUE(certs) << error;
    test::TestServer cutting(test::TestServer::Scheme::Https, &*certs);
    std::string build = readFile(program("wow_launcher_e2e_next"));
    cutting.http().Get(kBuildPath, [&build](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider("application/octet-stream",
                                 [&build](std::size_t offset, httplib::DataSink& sink) {
                                     std::size_t cut = build.size() * 9 / 10;
                                     std::size_t n = std::min<std::size_t>(65536, cut - offset);
                                     sink.write(build.data() + offset, n);
                                     if (offset + n == cut) sink.done();
                                     return true;
                                 });
    });
    // On a free port: another clone's run of this test may be serving at the same time.
    cutting.start();
    offer(LAUNCHER_TEST_NEXT_VERSION, "wow_launcher_e2e_next", {}, cutting.port());

    test::ChildProcess launcher = startLauncher("wow_launcher_e2e");
    expectRefused(launcher, "wow_launcher_e2e");
    EXPECT_EQ(cutting.requestCount(kBuildPath), 1u);
}

TEST_F(SelfUpdateEndToEnd, ABuildOfAnotherVersionHandsOverOnceThenSyncs) {
    // The server announces 1.0.3 but offers the 1.0.2 build: after one hand-over the
    // 1.0.2 build syncs instead of handing over again and again.
    offer("1.0.3", "wow_launcher_e2e_next");
    test::ChildProcess first = startLauncher("wow_launcher_e2e");
    EXPECT_EQ(first.wait(30s), std::optional<int>(0)) << first.out() << first.err();
    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_NEXT_VERSION, 30s);
    ASSERT_TRUE(window) << server->err();
    EXPECT_TRUE(test::waitFor([] { return fs::exists("player/WoWClient/realmlist.wtf"); }, 30s));
    EXPECT_EQ(buildDownloads(), 1u) << server->err();
    EXPECT_NE(
        readFile("player/launcher.log")
            .find("Сервер объявляет версию \"1.0.3\", а эта сборка - \"" LAUNCHER_TEST_NEXT_VERSION
                  "\": обновление отложено до следующего запуска\n"),
        std::string::npos)
        << readFile("player/launcher.log");
    display.closeWindow(window->id);
}

TEST_F(SelfUpdateEndToEnd, ASignedUpdateGoesThroughOnlyWithTheOperatorsSignature) {
    // First a server that does not sign: the signed launcher takes nothing.
    offer(LAUNCHER_TEST_NEXT_VERSION, "wow_launcher_e2e_signed_next");
    {
        test::ChildProcess refused = startLauncher("wow_launcher_e2e_signed");
        expectRefused(refused, "wow_launcher_e2e_signed");
    }
    EXPECT_EQ(buildDownloads(), 0u) << "refused before anything was fetched";
    server.reset();

    // Then the operator's server, signing with the private half of the built-in key.
    offer(LAUNCHER_TEST_NEXT_VERSION, "wow_launcher_e2e_signed_next",
          {"--update-signing-key",
           (test::binaryDir() / "tests/e2e-update-key/private.pem").string()});
    test::ChildProcess first = startLauncher("wow_launcher_e2e_signed");
    EXPECT_EQ(first.wait(30s), std::optional<int>(0)) << first.out() << first.err();
    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_NEXT_VERSION, 30s);
    ASSERT_TRUE(window) << server->err();
    EXPECT_EQ(readFile("player/wow_launcher.exe"),
              readFile(program("wow_launcher_e2e_signed_next")));
    display.closeWindow(window->id);
}

}  // namespace
}  // namespace launcher
