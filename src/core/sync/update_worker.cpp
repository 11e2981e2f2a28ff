#include "core/sync/update_worker.h"

#include <thread>

#include "core/net/endpoints.h"
#include "core/sync/digest.h"
#include "core/sync/digest_cache.h"
#include "core/sync/embedded_game.h"
#include "core/sync/file_sync.h"
#include "core/sync/speed_meter.h"
#include "platform/launcher_files.h"
#include "platform/output.h"

namespace launcher {

namespace {

void repairGameExecutable(std::span<const unsigned char> gameExe, DigestCache& cache) {
    std::string digest = calculateSHA256(gameExe);
    DigestCheck check = checkFileHash(kGameExecutable, digest, &cache);
    if (!check.readError.ok()) printLine("Ошибка копирования: " + check.readError.error().text());
    if (check.matches) return;
    printLine("Wow.exe отсутствует или поврежден, извлекаем...");
    // A failure leaves no trace here: the file is checked and written again at the next start.
    if (!extractWowExe(gameExe).ok()) return;
    Result<FileInfo> written = nameInfo(kGameExecutable);
    if (written.ok() && written.value().regular)
        cache.record(kGameExecutable, written.value(), digest);
}

// The version request got no answer at all (server down, certificate refused, unknown
// host): that is what the player must read, not the failure of an update that nothing
// announced.
bool noAnswer(const Result<LauncherVersion>& answer) {
    if (answer.ok()) return false;
    ErrorCode code = answer.error().code();
    return code == ErrorCode::Network || code == ErrorCode::Stalled;
}

}  // namespace

void runUpdateWorker(const HttpClient& client, const LauncherBuild& build,
                     const StartOptions& start, SyncView& syncView, ErrorView& errorView) {
    Result<LauncherVersion> answer = getLauncherVersion(client);
    LauncherVersion record = answer.ok() ? answer.value() : LauncherVersion{};
    if (record.Version != build.version) {
        if (!start.afterHandOver) {
            if (noAnswer(answer)) {
                showStartError(Error::wrap(kRequestFailed, answer.error()), errorView);
                return;
            }
            handOverToServerBuild(client, record, build, errorView);
            return;
        }
        // The build the server offers does not report the version the server announces:
        // handing over again would loop. The next ordinary start checks again.
        printLine("Сервер объявляет версию \"" + record.Version + "\", а эта сборка - \"" +
                  build.version + "\": обновление отложено до следующего запуска");
    }
    syncClient(client, build, start, syncView);
}

void syncClient(const HttpClient& client, const LauncherBuild& build, const StartOptions& start,
                SyncView& view) {
    DigestCache cache(build.version);
    if (!start.verifyAll) cache.load(kDigestCacheFile);
    repairGameExecutable(build.gameExe, cache);
    Result<FileList> list = getFileList(client);  // no list: nothing to check
    std::vector<SyncTask> tasks = syncTasks(list.ok() ? list.value() : FileList{});
    view.setProgress(0);

    ByteCounter downloaded{0};
    OneShotEvent doneSpeed;
    std::thread meter([&] { speedMeter(view, downloaded, doneSpeed); });
    removeStaleWorkFiles(tasks);
    SyncRun run{client, view, downloaded, &cache};
    syncFiles(tasks, run);
    doneSpeed.set();
    meter.join();
    view.finishSync();
    (void)cache.save(kDigestCacheFile);  // without it the next start reads every file again
}

}  // namespace launcher
