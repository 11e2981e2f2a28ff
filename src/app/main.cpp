#include <QApplication>
#include <QDir>
#include <thread>

#include "app/build_settings.h"
#include "core/news/news_feed.h"
#include "core/selfupdate/handover.h"
#include "core/startup/background_preload.h"
#include "core/startup/client_folder.h"
#include "core/startup/player_settings.h"
#include "core/startup/start_line.h"
#include "core/startup/start_options.h"
#include "core/startup/update_worker.h"
#include "core/texts/log_line.h"
#include "platform/client_install.h"
#include "platform/launcher_files.h"
#include "platform/output.h"
#include "platform/process_exit.h"
#include "platform/working_folder.h"
#include "ui/icon.h"
#include "ui/main_window.h"
#include "ui/one_launcher.h"
#include "ui/screen_size.h"

using namespace launcher;

int main(int argc, char** argv) {
    // Before anything is written: never the client and the log in the system folder.
    std::optional<std::string> leftSystemFolder = leaveSystemFolder();
    const StartOptions start = readStartOptions(argc, argv, currentVersion());
    // One launcher a folder, before the log is touched: a second start shows the first
    // window and ends. The hand-over's stages wait for the one before them to end.
    static OneLauncher one(QDir::currentPath());
    bool handingOver = start.takeOver || start.afterHandOver;
    if (!one.take(handingOver ? std::chrono::seconds(60) : std::chrono::seconds(0))) {
        one.askHolderToShow();
        exitNow(0);
    }
    startLogFile(kLogFile);
    static const LauncherBuild build = launcherBuild();
    printLine(startLine(currentVersion(), build.development, buildServerSettings().baseUrl));
    if (leftSystemFolder) printLine(*leftSystemFolder);
    if (build.releaseKey.empty()) printLine(log_line::releasesUnchecked());
    if (start.takeOver) {
        std::this_thread::sleep_for(build.handOverWait);
        takeOverLauncherFile(currentVersion(), build.busyFile,
                             start.launcherFile);  // returns only when the copy failed
    }
    removeHandOverFile();

    QApplication myApp(argc, argv);
    myApp.setWindowIcon(iconFromIco(faviconData()));

    ScreenSize screen = primaryScreenSize();
    MainWindow window(screen, currentVersion(), primaryScreenRoom());

    // Live until the process ends; the workers keep using them.
    static const HttpClient client([] {
        ServerSettings settings = buildServerSettings();
        settings.userAgent = userAgent(currentVersion());
        return settings;
    }());
    // The next client version, fetched behind the player's own work once the client is
    // whole; "Проверить файлы" comes first.
    static BackgroundPreload preload(
        client, window,
        PreloadOptions{.heldDigests = kHeldDigestsFile, .launcherVersion = currentVersion()});
    const WholeClient whenWhole = [](const WholeClientFacts& facts) { preload.start(facts); };
    // The player's cap, from launcher.ini, over every transfer; the dialog changes and keeps it.
    PlayerSettings settings = loadPlayerSettings(kPlayerSettingsFile);
    // Where the client is: launcher.ini's folder, or WoWClient beside the launcher.
    const ClientInstall install(settings.game.clientFolder);
    const std::optional<std::string> refusedAtStart = clientFolderRefusedAtStart(install);
    client.controls().setSpeedLimit(settings.speedLimitKb * 1024);
    if (settings.speedLimitKb != 0) printLine(log_line::speedLimit(settings.speedLimitKb));
    // A check of the client in `in` (the pre-load waits meanwhile).
    const auto check = [&window, whenWhole](const ClientInstall& in, CheckDepth depth) {
        std::thread([&window, whenWhole, in, depth] {
            preload.stop();
            runFileCheck(client, build, in, window, {}, whenWhole, depth);
        }).detach();
    };
    window.setPlayerControls(PlayerControls{
        .transfers = &client.controls(),
        .speedLimitKb = settings.speedLimitKb,
        .speedChanged =
            [](std::uint64_t kb) {
                client.controls().setSpeedLimit(kb * 1024);
                printLine(log_line::speedLimit(kb));
                Status err = savePlayerSettings(kPlayerSettingsFile, {.speedLimitKb = kb});
                if (!err.ok()) printLine(log_line::settingsNotSaved(err.error().text()));
                return err.ok();
            },
        .install = install,
        .checkFiles = [check](const ClientInstall& in) { check(in, CheckDepth::EveryFile); },
        .mendClient = [check](const ClientInstall& in) { check(in, CheckDepth::Missing); },
        .clientFolderChosen =
            [check](const std::string& folder) {
                std::string refused =
                    takeClientFolder(folder, kPlayerSettingsFile, kInstalledFilesFile);
                if (refused.empty()) check(ClientInstall(folder), CheckDepth::EveryFile);
                return refused;
            },
        .clientFolderRefused = refusedAtStart.has_value(),
        .game = settings.game});

    // The news is asked for again with the start when the player tries again from the
    // dialog, unless it came the first time.
    auto newsAgain = [&window] {
        if (!window.hasNews()) std::thread([&window] { loadNews(client, window); }).detach();
    };
    if (!refusedAtStart) {
        std::thread([&window, install, start, newsAgain, whenWhole] {
            runUpdateWorker(client, build, install, start, window, window, {}, newsAgain,
                            whenWhole);
        }).detach();
    } else {
        window.setStatus(*refusedAtStart, nullptr);
    }
    std::thread([&window] { loadNews(client, window); }).detach();

    one.onShowAsked([&window] {
        printLine(log_line::secondStart());
        window.bringToFront();
    });
    window.setFirstContent();
    window.centreOnScreen();
    window.show();
    myApp.exec();
    exitNow(0);
}
