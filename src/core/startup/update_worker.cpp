#include "core/startup/update_worker.h"

#include <future>
#include <thread>

#include "core/net/endpoints.h"
#include "core/selfupdate/handover.h"
#include "core/sync/client_sync.h"
#include "platform/output.h"

namespace launcher {

namespace {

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
                     const StartOptions& start, SyncView& syncView, ErrorView& errorView,
                     std::stop_token stop) {
    // The file list is asked for together with the version: on a far link that saves the
    // sync a round trip. After a hand-over it goes unused.
    std::future<Result<FileList>> list =
        std::async(std::launch::async, [&client] { return getFileList(client); });
    Result<LauncherVersion> answer = getLauncherVersion(client);
    LauncherVersion record = answer.ok() ? answer.value() : LauncherVersion{};
    if (record.Version != build.version) {
        if (!start.afterHandOver) {
            if (noAnswer(answer)) {
                // The server may be back in a moment: the player can try again from here.
                auto again = [&client, &build, start, &syncView, &errorView, stop] {
                    std::thread([&client, &build, start, &syncView, &errorView, stop] {
                        runUpdateWorker(client, build, start, syncView, errorView, stop);
                    }).detach();
                };
                showStartError(Error::wrap(kRequestFailed, answer.error()), errorView, again);
                return;
            }
            handOverToServerBuild(client, record, build.updatePublicKey, errorView);
            return;
        }
        // The build the server offers does not report the version the server announces:
        // handing over again would loop. The next ordinary start checks again.
        printLine("Сервер объявляет версию \"" + record.Version + "\", а эта сборка - \"" +
                  build.version + "\": обновление отложено до следующего запуска");
    }
    syncClient(client, list.get(), build.version, build.gameExe, start.verifyAll, syncView, stop);
}

}  // namespace launcher
