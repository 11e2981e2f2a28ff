#include "core/selfupdate/handover.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/download/signed_download.h"
#include "core/failure/failure.h"
#include "core/selfupdate/file_ops.h"
#include "core/selfupdate/handover_mark.h"
#include "core/texts/error_text.h"
#include "core/texts/log_line.h"
#include "platform/detached_process.h"
#include "platform/file.h"
#include "platform/output.h"
#include "platform/own_program.h"
#include "platform/process_exit.h"
#include "platform/stop_poll.h"
#include "platform/stoppable_sleep.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace {

// A build is started from the hand-over file, and it must be able to start after a power
// cut: executable, and on the disk before it runs. The old process, or a scanner looking
// at the new file, may hold the launcher file for a while (`busyFile`).
InstallOptions programFile(const RetryPolicy& busyFile) {
    return InstallOptions{.mode = 0755, .syncToDisk = true, .busyRetry = busyFile};
}

// Work files of the two launcher files, left by a process that ended mid-way.
void removeLauncherWorkFiles() {
    const std::string own = ownLauncherFile();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
        std::string name = pathText(entry.path().filename());
        bool ours =
            (name.starts_with("." + std::string(kLauncherFile) + ".") ||
             name.starts_with("." + own + ".")) &&
            (isWorkFileName(name, kTempTagLength) || isWorkFileName(name, kPartialTagLength));
        if (ours) discardUnusedWorkFile(entry.path());
    }
}

}  // namespace

namespace {

// Tells `progress` the share of the body downloaded, a few times a second, until it ends.
class DownloadProgress {
public:
    explicit DownloadProgress(const std::function<void(double)>& progress) {
        if (!progress) return;
        thread_ = std::jthread([this, progress](const std::stop_token& stop) {
            while (!sleepUnlessStopped(std::chrono::milliseconds(250), stop)) {
                std::int64_t total = length.load();
                if (total > 0)
                    progress(std::min(
                        1.0, static_cast<double>(received.load()) / static_cast<double>(total)));
            }
        });
    }
    ByteCounter received{0};
    ByteCounter length{0};

private:
    std::jthread thread_;  // last: stops before the counters go
};

}  // namespace

void handOverToServerBuild(const HttpClient& client, const LauncherVersion& record,
                           const std::string& ownVersion, const RetryPolicy& busyFile,
                           ErrorView& view, const std::function<void(double)>& progress,
                           std::function<void()> retry, const std::stop_token& stop) {
    // A record that names no build announces nothing that could be fetched.
    Status err = record.URL.empty()
                     ? Status(Error(ErrorCode::BadAnswer, error_text::updateWithoutAddress()))
                     : Status::Ok();
    std::optional<Decision> decided;  // the table's on each failure, asked once
    if (err.ok()) {
        DownloadProgress shown(progress);
        DownloadOptions options{.counter = &shown.received,
                                .bodyLength = &shown.length,
                                .install = programFile(busyFile)};
        if (!record.Sha256.empty()) options.expectedDigest = record.Sha256;
        err = downloadAndInstall(client, record.URL, kHandOverFile, options);
        // Paused by the player: the build is fetched once the player goes on.
        while (!err.ok() && (decided = decide(err.error()))->playersOwn) {
            while (!client.controls().waitWhilePaused(kStopPoll)) {
                if (stop.stop_requested()) return;
            }
            err = downloadAndInstall(client, record.URL, kHandOverFile, options);
        }
        if (!err.ok() && decided->otherBytes) {
            discardFile(kHandOverFile);
            err = Error::wrap(error_text::updateCheckFailed(), err.error());
        }
    }
    if (!err.ok()) {
        // Another try can mend only what may pass (the server, the network).
        if (!decided) decided = decide(err.error());
        if (!decided->passes) retry = nullptr;
        showStartError(err.error(), view, std::move(retry));
        return;
    }
    printLine(log_line::handingOver(ownVersion, record.Version,
                                    record.Sha256.empty() ? std::string("-") : record.Sha256));
    // A Linux binary runs under its own name: the second stage replaces that one.
    std::vector<std::string> args{kHandOverMarker};
    if (std::string own = ownLauncherFile(); own != kLauncherFile) args.push_back(own);
    runDetached(kHandOverFile, args);
    exitNow(0);
}

void takeOverLauncherFile(const char* ownVersion, const RetryPolicy& busyFile,
                          const std::string& launcherFile) {
    if (Status err = copyFile(kHandOverFile, launcherFile, programFile(busyFile)); !err.ok()) {
        // This process goes on as an ordinary launcher of the new build; the line says why
        // the launcher file is still the old one.
        printLine(err.error().text());
        return;
    }
    markHandOver(ownVersion);
    printLine(log_line::handedOver(ownVersion));
    runDetached(launcherFile, {});
    exitNow(0);
}

void removeHandOverFile() {
    removeLauncherWorkFiles();
    // A hand-over file that is not there was removed by nobody and failed nothing.
    Status err = removeFile(kHandOverFile);
    if (!err.ok() && err.error().code() != ErrorCode::NotFound) printLine(err.error().text());
}

}  // namespace launcher
