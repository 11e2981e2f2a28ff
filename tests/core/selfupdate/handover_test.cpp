/*
 * Checks the self-update at three levels: the file copy and removal it rests on, the update worker
 * against a local server, and the real launcher binary in child processes on a test X display. The
 * worker tests set the version answer, run the worker, then read the outcome from the recording
 * view, the server's request counts and the files left behind. Where a build may be started, it is
 * a shell script that writes a file, so a start shows up on disk. File names are mostly relative,
 * so the tests depend on the working directory.
 */
#include "core/selfupdate/handover.h"

#include <gtest/gtest.h>
#ifndef _WIN32  // POSIX only
#include <sys/stat.h>
#endif

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/selfupdate/file_ops.h"
#include "core/startup/update_worker.h"
#include "platform/utf8_path.h"
#ifndef _WIN32  // POSIX only
#include "support/child_process.h"
#include "support/test_build.h"
#endif
#include "support/error_printer.h"
#include "support/launcher_server.h"
#include "support/recording_view.h"
#include "support/test_watchdog.h"
#ifndef _WIN32  // POSIX only
#include "support/xvfb_display.h"
#endif

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

// Each test needs an empty working folder of its own: one below lists "." and expects exactly the
// three names it made.
class CopyFile : public ::testing::Test, public test::TempDirFixture {};

// Names in the player's language: on Windows every call must take the wide-character way.
TEST_F(CopyFile, CyrillicNamesAreCopiedAndRemoved) {
    // The test's own file calls convert names with utf8Path, while copyFile and removeFile get the
    // plain UTF-8 text, so the conversion being checked is theirs.
    fs::create_directories(utf8Path("Данные"));
    writeFile(utf8Path("Данные/файл.txt"), "содержимое");
    // The destination exists already, so replacing a file under such a name is covered as well as
    // creating one.
    writeFile(utf8Path("Данные/старый.exe"), "old");
    ASSERT_EQ(copyFile("Данные/файл.txt", "Данные/старый.exe", {.mode = 0755, .syncToDisk = true}),
              Status::Ok());
    EXPECT_EQ(readFile(utf8Path("Данные/старый.exe")), "содержимое");
    EXPECT_EQ(removeFile("Данные/файл.txt"), Status::Ok());
    // A second removal of the same file must fail, and its message must carry the name unchanged.
    // Only the start is compared, as the system's reason follows it.
    Status missing = removeFile("Данные/файл.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(
        missing.error().text().starts_with("failed to remove file: remove Данные/файл.txt: "))
        << missing.error().text();
}

#ifndef _WIN32  // POSIX only
using test::modeOf;

// One copy succeeds over an existing file, then three fail for different reasons. After each
// failure old.exe must still hold the 300000 bytes of the first copy, so a failed copy never costs
// the player a working file.
TEST_F(CopyFile, ReplacesTheDestinationOnlyWhenComplete) {
    writeFile("new.exe", std::string(300000, 'n'));
    writeFile("old.exe", "old launcher");
    ASSERT_EQ(copyFile("new.exe", "old.exe", {.mode = 0755, .syncToDisk = true}), Status::Ok());
    EXPECT_EQ(readFile("old.exe"), std::string(300000, 'n'));
    // The mode is the one asked for in the options; without the execute bits the copied launcher
    // could not be started.
    EXPECT_EQ(modeOf("old.exe"), 0755u);

    struct Case {
        std::string src, dst, message;
    };
    fs::create_directory("folder");
    // The failures come at different steps: opening the source, creating the destination, and
    // reading, since POSIX lets a folder be opened but not read as a file. The second message ends
    // in "/." because the file created first is a dot-named one beside x.exe, not x.exe itself.
    const Case failures[] = {
        {"missing.exe", "old.exe",
         "failed to open source file: open missing.exe: No such file or directory"},
        {"new.exe", "no/such/dir/x.exe", "failed to create destination file: open no/such/dir/."},
        {"folder", "old.exe", "failed to copy data: read folder: Is a directory"},
    };
    for (const Case& c : failures) {
        Status err = copyFile(c.src, c.dst);
        ASSERT_FALSE(err.ok()) << c.src;
        EXPECT_TRUE(err.error().text().starts_with(c.message)) << err.error().text();
        EXPECT_EQ(readFile("old.exe"), std::string(300000, 'n')) << "destination untouched";
    }
    // The iterator lists dot files too, so a leftover work file would appear here. Its order is
    // unspecified, hence the sort before comparing.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "new.exe", "old.exe"}))
        << "no temporary file left";
}
#endif

// The first stage, in the update worker, against a server that offers a build.
class HandOverStageOne : public test::LauncherServerFixture {
protected:
    // Sets what the version request answers. The tests call it after startLauncherServer() where
    // the url is built from the running server's address.
    void offer(const std::string& version, const std::string& url) {
        versionBody = nlohmann::json{{"version", version}, {"url", url}}.dump();
    }
    void serveBuild() {
        // A stand-in build that records the arguments it was started with.
        server.http().Get("/builds/launcher.exe",
                          [](const httplib::Request&, httplib::Response& res) {
                              // The script writes to the folder it is started in. With the single
                              // argument update, started_with.txt holds "update" and a newline.
                              res.set_content("#!/bin/sh\necho \"$@\" > started_with.txt\n",
                                              "application/octet-stream");
                          });
    }
    // One view fills both of the worker's last two roles, so errors, progress and the finish are
    // recorded together. The call returns only when no build was started; a hand-over ends the
    // process instead.
    void runWorker(const HttpClient& http) {
        runUpdateWorker(http, build, ClientInstall::besideLauncher(), start, view, view);
    }

    const LauncherBuild build = test::testBuild();
    StartOptions start;
    test::RecordingView view;
};

// The url offered is a working one, so only the equal version can have kept the build from being
// fetched. The worker goes on to the ordinary sync, and its end is counted in finished.
TEST_F(HandOverStageOne, SameVersionStartsNoUpdate) {
    serveBuild();
    startLauncherServer();
    offer(LAUNCHER_TEST_VERSION, server.baseUrl() + "/builds/launcher.exe");
    runWorker(*client);
    ASSERT_TRUE(view.waitUntil([](auto& v) { return v.finished == 1; }));
    EXPECT_EQ(server.requestCount("/builds/launcher.exe"), 0u);
    EXPECT_TRUE(view.errors.empty());
}

#ifndef _WIN32  // POSIX only
// Versions are compared as exact text: a trailing blank or a leading "v" is already another
// version. A successful hand-over exits with code 0, so each case runs in the death test's child
// process and the parent looks at the files it leaves.
TEST_F(HandOverStageOne, AnyOtherVersionHandsOverWithUpdate) {
    serveBuild();
    startLauncherServer();
    const std::string current = LAUNCHER_TEST_VERSION;
    for (const std::string& version :
         {std::string("1.0.0"), std::string("1.0.2"), current + " ", "v" + current}) {
        // The file from the previous case would satisfy the wait below at once.
        fs::remove("started_with.txt");
        offer(version, server.baseUrl() + "/builds/launcher.exe");
        // A client of the death test's own process: a forked child has none of the
        // parent's threads, the one that runs the client's transfers included.
        EXPECT_EXIT(runWorker(HttpClient(server.settings())), testing::ExitedWithCode(0), "")
            << version;
        // The build is a process of its own and may still be writing after the worker has exited,
        // so the file is polled for.
        EXPECT_TRUE(test::waitFor([] { return readFile("started_with.txt") == "update\n"; }, 10s))
            << version;
        EXPECT_EQ(modeOf(kHandOverFile), 0755u);
    }
}
#endif

TEST_F(HandOverStageOne, FailedDownloadShowsTheErrorAndStartsNothing) {
    // A server without TLS that must not be contacted: its request count shows that the http
    // address was refused before any connection.
    test::TestServer plain(test::TestServer::Scheme::Http);
    plain.start();
    serveBuild();
    server.http().Get("/builds/gone.exe", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no build", "text/plain");
    });
    startLauncherServer();
    struct Case {
        std::string url, message;
    };
    // An empty address, one with no scheme or host, one without TLS, and a proper one answered
    // with 404, whose message must carry the status and the body.
    const Case cases[] = {
        // Nothing to fetch: said so, rather than as the client's complaint of no scheme.
        {"", "ошибка проверки новой версии лаунчера: сервер не указал адрес сборки"},
        {"/builds/launcher.exe", "ошибка выполнения запроса: "},
        {plain.baseUrl() + "/builds/launcher.exe", "ошибка выполнения запроса: "},
        {server.baseUrl() + "/builds/gone.exe",
         "ошибка при скачивании файла: 404 Not Found, тело: no build"},
    };
    for (const Case& c : cases) {
        test::step("case: \"" + c.url + "\"");
        // One view serves all the cases, so the previous error has to go for the count of 1 to
        // hold.
        view.errors.clear();
        offer("9.9.9", c.url);
        runWorker(*client);
        ASSERT_EQ(view.errors.size(), 1u) << c.url;
        EXPECT_TRUE(view.errors[0].starts_with(c.message)) << view.errors[0];
    }
    // The bare path must not be completed with the launcher server's address either, so that
    // server's count for it stays 0 too.
    EXPECT_EQ(plain.requests().size(), 0u);
    EXPECT_EQ(server.requestCount("/builds/launcher.exe"), 0u);
    EXPECT_FALSE(fs::exists("started_with.txt"));
    EXPECT_EQ(view.finished, 0) << "no sync, Play stays disabled";
    // Even the body of the 404 answer must not be reported as download progress.
    EXPECT_TRUE(view.progress.empty());
}

// With no answer to the version request, the dialog names why, in the request failure's
// own words, on standard output too; nothing is downloaded and Play stays disabled.
TEST_F(HandOverStageOne, AVersionRequestWithNoAnswerShowsItsOwnCause) {
    serveBuild();
    startLauncherServer();
    // Three ways to get no answer: a port nobody listens on, a certificate that cannot be
    // verified, and a name under .invalid, a domain reserved so that it never resolves.
    ServerSettings down;
    down.baseUrl = "https://127.0.0.1:" + std::to_string(test::closedPort());
    ServerSettings untrusted = server.settings();
    untrusted.extraCaPem.clear();  // the test CA is not trusted: the certificate is refused
    ServerSettings unknownHost;
    unknownHost.baseUrl = "https://no-such-host.invalid";
    struct Case {
        const char* label;
        ServerSettings settings;
    };
    const Case cases[] = {
        {"server down", down}, {"certificate refused", untrusted}, {"unknown host", unknownHost}};
    for (const Case& c : cases) {
        view.errors.clear();
        HttpClient http(c.settings);
        testing::internal::CaptureStdout();
        runWorker(http);
        std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(view.errors.size(), 1u) << c.label;
        const std::string& shown = view.errors[0];
        EXPECT_TRUE(shown.starts_with("ошибка выполнения запроса: ")) << shown;
        EXPECT_EQ(shown.find("URL"), std::string::npos) << c.label << ": " << shown;
        // The whole output is compared, so the cause is printed once and nothing else is.
        EXPECT_EQ(printed, shown + "\n") << c.label;
    }
    EXPECT_EQ(server.requestCount("/builds/launcher.exe"), 0u);
    EXPECT_EQ(view.finished, 0) << "Play stays disabled";
}

// A version answer that cannot be read starts no update (there is nothing to fetch): the
// dialog says why and offers another try.
TEST_F(HandOverStageOne, AVersionAnswerThatCannotBeReadIsNamedAndStartsNoUpdate) {
    // Set directly, because offer() can only produce valid JSON. The request itself succeeds, so
    // the error must speak of reading the answer, not of the request.
    versionBody = "not json";
    startLauncherServer();
    runWorker(*client);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_TRUE(view.errors[0].starts_with("ошибка чтения ответа сервера: ")) << view.errors[0];
    EXPECT_TRUE(view.errorRetry) << "the server may be mended meanwhile";
    EXPECT_EQ(view.finished, 0);
}

// The second and third stages, with the real launcher binary in a real X server.
#ifndef _WIN32  // POSIX only
class HandOverStages : public ::testing::Test, public test::TempDirFixture {
protected:
    std::string launcherBinary() const {
        return (test::binaryDir() / "src/app/wow_launcher").string();
    }
    // DISPLAY sends the child to the fixture's X server, and xcb makes Qt use X11 even when the
    // desktop running the tests offers something else.
    std::map<std::string, std::string> env() const {
        return {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}};
    }
    test::XvfbDisplay display;
    // Windows are looked up by this text, so it must follow the launcher's own title, version
    // included.
    const std::string title = "Morvek WoW Launcher - v" + std::string(LAUNCHER_TEST_VERSION);
};

TEST_F(HandOverStages, UpdateWithoutHandOverFileIsAnOrdinaryStartAfterTwoSeconds) {
    // Taken before the process starts, so a slow start can only lengthen the measured time and
    // never break the two-second minimum.
    auto started = std::chrono::steady_clock::now();
    test::ChildProcess launcher({launcherBinary(), "update", "ignored"}, env(), dir());
    auto window = display.findWindow(title, 20s);
    ASSERT_TRUE(window) << launcher.err();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(fs::exists(kLauncherFile));
    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
}

// The real binary plays the new build: under the hand-over name and with "update" it copies itself
// over the launcher file, starts that file and exits with 0 without waiting for it to close.
TEST_F(HandOverStages, NewBuildReplacesTheLauncherFileAndStartsIt) {
    fs::copy_file(launcherBinary(), kHandOverFile);
    writeFile(kLauncherFile, "the old launcher");
    test::ChildProcess stageTwo({(dir() / kHandOverFile).string(), "update"}, env(), dir());
    EXPECT_EQ(stageTwo.wait(20s), std::optional<int>(0)) << stageTwo.err();
    EXPECT_TRUE(readFile(kLauncherFile) == readFile(launcherBinary()));  // no diff of binaries
    EXPECT_EQ(modeOf(kLauncherFile), 0755u);

    // The third process: the launcher file, started without arguments, opens as usual
    // and removes the hand-over file.
    auto window = display.findWindow(title, 20s);
    ASSERT_TRUE(window);
    // The removal happens in another process at no fixed moment relative to its window, so it is
    // polled for.
    EXPECT_TRUE(test::waitFor([] { return !fs::exists(kHandOverFile); }, 10s));
    display.closeWindow(window->id);
    // The third process was started by the second, so the test has no handle to wait on; its
    // window going away is the sign that it closed.
    EXPECT_TRUE(test::waitFor([&] { return !display.findWindow(title, 0ms); }, 10s));
}
#endif

}  // namespace
}  // namespace launcher
