/*
 * Runs the update sequence: compare versions, then either hand over to the server's build or
 * repair the game, fetch the list and sync. The version check comes first, so a mismatch ends the
 * run before client files are touched here. A detached speed meter runs beside the sync and is
 * told of its end through doneSpeed.
 */
#include "sync/update_worker.h"

#include <memory>
#include <thread>

#include "base/output.h"
#include "build_settings.h"
#include "embedded_resources.h"
#include "selfupdate/handover.h"
#include "server/download_counter.h"
#include "server/endpoints.h"
#include "shell/launch_game.h"
#include "sync/digest.h"
#include "sync/embedded_game.h"
#include "sync/file_sync.h"
#include "sync/speed_meter.h"

namespace launcher {

namespace {

void repairGameExecutable() {
    if (checkFileHash(kGameExecutable, calculateSHA256(wowExeData()))) return;
    printLine("Wow.exe отсутствует или поврежден, извлекаем...");
    extractWowExe();
}

}  // namespace

void checkUpdates(const HttpClient& client, LauncherView& view) {
    LauncherVersion version = getLauncherVersion(client);
    if (version.Version != currentVersion()) {
        handOverToServerBuild(client, version, view);
        return;
    }
    repairGameExecutable();
    std::optional<FileMap> files = getFileList(client);
    view.setProgress(0);

    // Shared ownership, because the detached thread may still use the event after this function
    // returns. The view is captured by reference and must outlive that thread.
    auto doneSpeed = std::make_shared<OneShotEvent>();
    // Reset before the meter starts, so its first reading excludes earlier downloads.
    totalDownloaded.store(0);
    std::thread([&view, doneSpeed] { speedMeter(view, *doneSpeed); }).detach();

    // Without a list the sync gets an empty map and returns at once, and the event below is still
    // set.
    syncFiles(client, files.value_or(FileMap{}), view);
    // syncFiles has joined its workers by now, so Play is not enabled while they still write.
    doneSpeed->set();
}

}  // namespace launcher
