#include "core/startup/update_worker.h"

#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "core/failure/failure.h"
#include "core/net/endpoints.h"
#include "core/selfupdate/handover.h"
#include "core/sync/client_sync.h"
#include "core/sync/sync_status.h"
#include "core/texts/error_text.h"
#include "core/texts/log_line.h"
#include "core/texts/status_line.h"
#include "platform/output.h"
#include "platform/stoppable_sleep.h"

namespace launcher {

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Counts the wait down in the status line, a second at a time; true when `stop` came
// first.
bool waitCountingDown(SyncView& view, Cause cause, std::chrono::milliseconds pause,
                      const std::stop_token& stop) {
    auto until = Clock::now() + pause;
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        view.setStatus(pauseStatusText(cause, until, now), nullptr);
        auto tick = std::min<Clock::duration>(until - now, 1s);
        if (sleepUnlessStopped(std::chrono::duration_cast<std::chrono::milliseconds>(tick), stop))
            return true;
    }
    view.setStatus("", nullptr);
    return false;
}

// A record the server could not give for a cause that passes (the server failing or
// asking to wait, no answer in time; for the list also no connection at all): asked for
// again with the backoff, at least as late as the server asked, while the status line
// counts down. Returns the first answer that is not such a failure.
template <class T>
Result<T> askAgainWhileFailing(const HttpClient& client, const std::function<Result<T>()>& ask,
                               Result<T> answer, bool evenWithoutConnection, SyncView& view,
                               const std::stop_token& stop) {
    std::mt19937 random(std::random_device{}());
    auto waits = [&](const Error& err) {
        return decide(err).passes && (evenWithoutConnection || err.code() != ErrorCode::Network);
    };
    for (int failures = 1; !answer.ok() && waits(answer.error()); ++failures) {
        const Error& err = answer.error();
        auto pause = client.settings().retry.pauseHonouring(
            failures, std::uniform_real_distribution<>(0, 1)(random), err.retryAfter());
        if (waitCountingDown(view, decide(err).cause, pause, stop)) return answer;
        answer = ask();
    }
    return answer;
}

// The start run again, from the dialog's offer of another try.
std::function<void()> startAgain(const HttpClient& client, const LauncherBuild& build,
                                 const StartOptions& start, SyncView& syncView,
                                 ErrorView& errorView, const std::stop_token& stop,
                                 const std::function<void()>& alsoAgain,
                                 const WholeClient& whenWhole) {
    return [&client, &build, start, &syncView, &errorView, stop, alsoAgain, whenWhole] {
        if (alsoAgain) alsoAgain();
        std::thread([&client, &build, start, &syncView, &errorView, stop, alsoAgain, whenWhole] {
            runUpdateWorker(client, build, start, syncView, errorView, stop, alsoAgain, whenWhole);
        }).detach();
    };
}

// The sync of `files`, and what follows once the client is whole.
void syncThenTell(const HttpClient& client, const LauncherBuild& build,
                  const Result<FileList>& files, const ClientSyncOptions& options, SyncView& view,
                  const std::stop_token& stop, const WholeClient& whenWhole) {
    bool whole = syncClient(client, files, build.version, build.gameExe, options, view, stop);
    if (whole && files.ok() && whenWhole && !stop.stop_requested())
        whenWhole(files.value(), options.mirrors);
}

// Why the version record cannot be had, as the dialog says it.
Error versionFailure(const Error& err) {
    if (err.code() == ErrorCode::BadAnswer) return Error::wrap(error_text::answerUnreadable(), err);
    return Error::wrap(error_text::requestFailed(), err);
}

}  // namespace

void runUpdateWorker(const HttpClient& client, const LauncherBuild& build,
                     const StartOptions& start, SyncView& syncView, ErrorView& errorView,
                     const std::stop_token& stop, const std::function<void()>& alsoAgain,
                     const WholeClient& whenWhole) {
    // The file list is asked for together with the version: on a far link that saves the
    // sync a round trip. After a hand-over it goes unused.
    std::future<Result<FileList>> list =
        std::async(std::launch::async, [&client] { return getFileList(client); });
    std::function<Result<LauncherVersion>()> askVersion = [&client] {
        return getLauncherVersion(client);
    };
    Result<LauncherVersion> answer =
        askAgainWhileFailing(client, askVersion, askVersion(), false, syncView, stop);
    if (stop.stop_requested()) return;
    if (!answer.ok()) {
        // No version to compare, so no update to start: the start waits for the player,
        // who may try again (the server may be back in a moment).
        showStartError(
            versionFailure(answer.error()), errorView,
            startAgain(client, build, start, syncView, errorView, stop, alsoAgain, whenWhole));
        return;
    }
    const LauncherVersion& record = answer.value();
    if (record.Version != build.version) {
        if (!start.afterHandOver) {
            if (!record.URL.empty())
                syncView.setStatus(status_line::launcherUpdating(record.Version), nullptr);
            handOverToServerBuild(
                client, record, build.updatePublicKey, build.busyFile, errorView,
                [&syncView](double share) { syncView.setProgress(share, ""); },
                startAgain(client, build, start, syncView, errorView, stop, alsoAgain, whenWhole));
            syncView.setStatus("", nullptr);  // the dialog says why it stopped
            return;
        }
        // The build the server offers does not report the version the server announces:
        // handing over again would loop. The next ordinary start checks again.
        printLine(log_line::updateHeldBack(record.Version, build.version));
    }
    std::function<Result<FileList>()> askList = [&client] { return getFileList(client); };
    Result<FileList> files =
        askAgainWhileFailing(client, askList, list.get(), true, syncView, stop);
    syncThenTell(
        client, build, files,
        {.verifyAll = start.verifyAll, .mirrors = record.Mirrors, .busyFile = build.busyFile},
        syncView, stop, whenWhole);
}

void runFileCheck(const HttpClient& client, const LauncherBuild& build, SyncView& view,
                  const std::stop_token& stop, const WholeClient& whenWhole) {
    std::function<Result<FileList>()> askList = [&client] { return getFileList(client); };
    Result<FileList> files = askAgainWhileFailing(client, askList, askList(), true, view, stop);
    Result<LauncherVersion> record = getLauncherVersion(client);
    std::vector<std::string> mirrors =
        record.ok() ? record.value().Mirrors : std::vector<std::string>{};
    syncThenTell(client, build, files,
                 {.verifyAll = true,
                  .mirrors = mirrors,
                  .busyFile = build.busyFile,
                  .sayWhatTheCheckFound = true},
                 view, stop, whenWhole);
}

}  // namespace launcher
