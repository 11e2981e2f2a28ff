#include "core/startup/update_worker.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "core/failure/failure.h"
#include "core/net/endpoints.h"
#include "core/selfupdate/handover.h"
#include "core/startup/released_records.h"
#include "core/sync/ask_again.h"
#include "core/sync/client_sync.h"
#include "core/sync/retired_files.h"
#include "core/texts/error_text.h"
#include "core/texts/log_line.h"
#include "core/texts/status_line.h"
#include "platform/launcher_files.h"
#include "platform/output.h"

namespace launcher {

namespace {

// Everything one run of the start goes by.
struct StartRun {
    const HttpClient& client;
    const LauncherBuild& build;
    const ClientInstall& install;
    const StartOptions& start;
    SyncView& syncView;
    ErrorView& errorView;
    const std::stop_token& stop;
    const std::function<void()>& alsoAgain;
    const WholeClient& whenWhole;
};

// The start run again, from the offer of another try.
std::function<void()> startAgain(const StartRun& run) {
    return [&client = run.client, &build = run.build, install = run.install, start = run.start,
            &syncView = run.syncView, &errorView = run.errorView, stop = run.stop,
            alsoAgain = run.alsoAgain, whenWhole = run.whenWhole] {
        if (alsoAgain) alsoAgain();
        std::thread([&client, &build, install, start, &syncView, &errorView, stop, alsoAgain,
                     whenWhole] {
            runUpdateWorker(client, build, install, start, syncView, errorView, stop, alsoAgain,
                            whenWhole);
        }).detach();
    };
}

// The sync of `files`, and what follows once the client is whole.
void syncThenTell(const HttpClient& client, const LauncherBuild& build,
                  const Result<FileList>& files, const ClientSyncOptions& options,
                  const Announcement& announcement, AskAgain askAgain, SyncView& view,
                  const std::stop_token& stop, const WholeClient& whenWhole) {
    bool whole = syncClient(client, files, build.version, build.gameExe, options, view, stop);
    if (whole && files.ok() && whenWhole && !stop.stop_requested())
        whenWhole(
            {files.value(), options.sources, announcement, std::move(askAgain), options.install});
}

// Why the version record cannot be had, as the dialog says it.
Error versionFailure(const Error& err) {
    if (err.code() == ErrorCode::BadAnswer) return Error::wrap(error_text::answerUnreadable(), err);
    return Error::wrap(error_text::requestFailed(), err);
}

// The server's build, when it is another version: handed over to (the process then ends),
// or, in the process a hand-over started, held back. False when the sync follows.
bool handOverIfOther(const StartRun& run, const LauncherVersion& record) {
    if (record.Version == run.build.version) return false;
    if (run.start.afterHandOver) {
        // The build the server offers does not report the version the server announces:
        // handing over again would loop. The next ordinary start checks again.
        printLine(log_line::updateHeldBack(record.Version, run.build.version));
        return false;
    }
    if (!record.URL.empty())
        run.syncView.setStatus(status_line::launcherUpdating(record.Version), nullptr);
    handOverToServerBuild(
        run.client, record, run.build.version, run.build.busyFile, run.errorView,
        [&view = run.syncView](double share) { view.setProgress(share, ""); }, startAgain(run),
        run.stop);
    run.syncView.setStatus("", nullptr);  // the dialog says why it stopped
    return true;
}

// A build that checks no release: the version record and the list as the server gives them.
void startUnchecked(const StartRun& run) {
    const HttpClient& client = run.client;
    // The file list is asked for together with the version: on a far link that saves the
    // sync a round trip. After a hand-over it goes unused.
    std::future<Result<FileList>> list =
        std::async(std::launch::async, [&client] { return getFileList(client); });
    std::function<Result<LauncherVersion>()> askVersion = [&client] {
        return getLauncherVersion(client);
    };
    Result<LauncherVersion> answer =
        askAgainWhileFailing(client, askVersion, askVersion(), false, run.syncView, run.stop);
    if (run.stop.stop_requested()) return;
    if (!answer.ok()) {
        // No version to compare, so no update to start: the start waits for the player,
        // who may try again (the server may be back in a moment).
        showStartError(versionFailure(answer.error()), run.errorView, startAgain(run));
        return;
    }
    if (handOverIfOther(run, answer.value())) return;
    std::function<Result<FileList>()> askList = [&client] { return getFileList(client); };
    Result<FileList> files =
        askAgainWhileFailing(client, askList, list.get(), true, run.syncView, run.stop);
    syncThenTell(client, run.build, files,
                 {.install = run.install,
                  .verifyAll = run.start.verifyAll,
                  .sources = {.mirrors = answer.value().Mirrors},
                  .busyFile = run.build.busyFile},
                 Announcement{}, nullptr, run.syncView, run.stop, run.whenWhole);
}

// After a refused release: whether the client is whole on the list the launcher went by
// before (no request made), Play then enabled.
bool playableAsBefore(const LauncherBuild& build, const ClientInstall& install, SyncView& view) {
    FileMap before = loadListedFiles(kListedFilesFile);
    if (before.empty() || !clientWholeAsListed(install, before, build.version, build.gameExe, view))
        return false;
    view.finishSync();
    return true;
}

// The release refused: said in the log and the window; a client that is whole on what the
// launcher took before stays playable, and the player may try again.
void startRefused(const StartRun& run, const Error& refusal) {
    printLine(log_line::releaseRefused(refusal.text()));
    if (loadListedFiles(kListedFilesFile).empty()) {
        showStartError(refusal, run.errorView, startAgain(run));
        return;
    }
    bool whole = playableAsBefore(run.build, run.install, run.syncView);
    run.syncView.setStatus(status_line::releaseRefused(refusal.text(), whole), startAgain(run));
}

void keepTaken(const ReleasedRecords& taken) {
    keepAccepted(kReleaseStateFile, taken.state, taken.highestBefore, taken.keyBefore);
}

// Asks the release again later (the pre-load, while the window stays open).
AskAgain askingAgain(const HttpClient& client, const LauncherBuild& build, std::string etag) {
    auto tag = std::make_shared<std::string>(std::move(etag));
    return [&client, &build, tag](const std::stop_token&) {
        return askReleaseAgain(client, build, kReleaseStateFile, *tag);
    };
}

// A build with a release key: the release, and only what it names.
void startReleased(const StartRun& run) {
    Result<ReleasedRecords> taken =
        askForRelease(run.client, run.build, kReleaseStateFile, run.syncView, run.stop);
    if (run.stop.stop_requested()) return;
    if (!taken.ok()) {
        if (isReleaseRefusal(taken.error()))
            startRefused(run, taken.error());
        else
            showStartError(versionFailure(taken.error()), run.errorView, startAgain(run));
        return;
    }
    keepTaken(taken.value());
    const Release& release = taken.value().release;
    const LauncherVersion record = buildRecordOf(release);
    // A release that offers no build for another version leaves this one as it is.
    if (!record.URL.empty() && handOverIfOther(run, record)) return;
    if (record.URL.empty() && record.Version != run.build.version)
        printLine(log_line::noBuildOffered(record.Version, run.build.version));
    FileSources sources{.mirrors = release.mirrors, .caches = release.caches, .byDigest = true};
    syncThenTell(run.client, run.build, std::move(taken.value().list),
                 {.install = run.install,
                  .verifyAll = run.start.verifyAll,
                  .sources = sources,
                  .busyFile = run.build.busyFile},
                 Announcement{.fromRelease = true, .next = release.next},
                 askingAgain(run.client, run.build, taken.value().etag), run.syncView, run.stop,
                 run.whenWhole);
}

}  // namespace

void runUpdateWorker(const HttpClient& client, const LauncherBuild& build,
                     const ClientInstall& install, const StartOptions& start, SyncView& syncView,
                     ErrorView& errorView, const std::stop_token& stop,
                     const std::function<void()>& alsoAgain, const WholeClient& whenWhole) {
    StartRun run{client, build, install, start, syncView, errorView, stop, alsoAgain, whenWhole};
    if (build.releaseKey.empty())
        startUnchecked(run);
    else
        startReleased(run);
}

void runFileCheck(const HttpClient& client, const LauncherBuild& build,
                  const ClientInstall& install, SyncView& view, const std::stop_token& stop,
                  const WholeClient& whenWhole, CheckDepth depth) {
    const bool everyFile = depth == CheckDepth::EveryFile;
    ClientSyncOptions options{.install = install,
                              .verifyAll = everyFile,
                              .busyFile = build.busyFile,
                              .sayWhatTheCheckFound = everyFile};
    if (!build.releaseKey.empty()) {
        // The check goes by the release the launcher takes now, as a start does.
        Result<ReleasedRecords> taken = askForRelease(client, build, kReleaseStateFile, view, stop);
        if (!taken.ok()) {
            printLine(log_line::releaseRefused(taken.error().text()));
            bool whole = playableAsBefore(build, install, view);
            view.setStatus(status_line::releaseRefused(taken.error().text(), whole), nullptr);
            return;
        }
        keepTaken(taken.value());
        const Release& release = taken.value().release;
        options.sources = {.mirrors = release.mirrors, .caches = release.caches, .byDigest = true};
        syncThenTell(client, build, std::move(taken.value().list), options,
                     Announcement{.fromRelease = true, .next = release.next},
                     askingAgain(client, build, taken.value().etag), view, stop, whenWhole);
        return;
    }
    std::function<Result<FileList>()> askList = [&client] { return getFileList(client); };
    Result<FileList> files = askAgainWhileFailing(client, askList, askList(), true, view, stop);
    Result<LauncherVersion> record = getLauncherVersion(client);
    if (record.ok()) options.sources.mirrors = record.value().Mirrors;
    syncThenTell(client, build, files, options, Announcement{}, nullptr, view, stop, whenWhole);
}

}  // namespace launcher
