#include "core/startup/update_worker.h"

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "core/net/endpoints.h"
#include "core/selfupdate/handover.h"
#include "core/sync/backoff.h"
#include "core/sync/client_sync.h"
#include "core/sync/sync_status.h"
#include "platform/output.h"
#include "platform/stoppable_sleep.h"

namespace launcher {

using namespace std::chrono_literals;

namespace {

// The version request got no answer at all (server down, certificate refused, unknown
// host): that is what the player must read, not the failure of an update that nothing
// announced.
bool mayPass(const Error& err) {
    ErrorCode code = err.code();
    return code == ErrorCode::Network || code == ErrorCode::Stalled ||
           code == ErrorCode::ServerError;
}

bool noAnswer(const Result<LauncherVersion>& answer) {
    if (answer.ok()) return false;
    ErrorCode code = answer.error().code();
    return code == ErrorCode::Network || code == ErrorCode::Stalled;
}

// No list because the server could not be reached, or failed for now: asked for again,
// with the status line counting down, rather than syncing nothing and enabling Play.
Result<FileList> fileListOnceReached(const HttpClient& client, Result<FileList> list,
                                     SyncView& view, const std::stop_token& stop) {
    const Backoff backoff;
    std::mt19937 random(std::random_device{}());
    for (int failures = 1; !list.ok() && mayPass(list.error()); ++failures) {
        auto pause = backoff.pause(failures, std::uniform_real_distribution<>(0, 1)(random));
        auto until = std::chrono::steady_clock::now() + pause;
        for (auto now = std::chrono::steady_clock::now(); now < until;
             now = std::chrono::steady_clock::now()) {
            view.setStatus(pauseStatusText(Cause::NoConnection, until, now), nullptr);
            auto tick = std::min<std::chrono::steady_clock::duration>(until - now, 1s);
            if (sleepUnlessStopped(tick, stop)) return list;
        }
        view.setStatus("", nullptr);
        list = getFileList(client);
    }
    return list;
}

}  // namespace

void runUpdateWorker(const HttpClient& client, const LauncherBuild& build,
                     const StartOptions& start, SyncView& syncView, ErrorView& errorView,
                     const std::stop_token& stop) {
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
            if (!record.URL.empty())
                syncView.setStatus("обновление лаунчера до версии " + record.Version + "…",
                                   nullptr);
            handOverToServerBuild(client, record, build.updatePublicKey, errorView,
                                  [&syncView](double share) { syncView.setProgress(share, ""); });
            syncView.setStatus("", nullptr);  // the dialog says why it stopped
            return;
        }
        // The build the server offers does not report the version the server announces:
        // handing over again would loop. The next ordinary start checks again.
        printLine("Сервер объявляет версию \"" + record.Version + "\", а эта сборка - \"" +
                  build.version + "\": обновление отложено до следующего запуска");
    }
    Result<FileList> files = fileListOnceReached(client, list.get(), syncView, stop);
    syncClient(client, files, build.version, build.gameExe,
               {.verifyAll = start.verifyAll, .mirrors = record.Mirrors}, syncView, stop);
}

}  // namespace launcher
