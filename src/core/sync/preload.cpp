#include "core/sync/preload.h"

#include <atomic>
#include <set>
#include <thread>

#include "core/failure/failure.h"
#include "core/net/endpoints.h"
#include "core/sync/ask_again.h"
#include "core/sync/client_facts.h"
#include "core/sync/digest_cache.h"
#include "core/sync/held_files.h"
#include "core/sync/sync_entries.h"
#include "core/sync/sync_run.h"
#include "core/texts/error_text.h"
#include "core/texts/log_line.h"
#include "core/texts/status_line.h"
#include "platform/client_path.h"
#include "platform/mutex.h"
#include "platform/output.h"
#include "platform/saturating.h"
#include "platform/stop_poll.h"
#include "platform/stoppable_sleep.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// The sync's bar and texts turned into the one quiet line: "обновление загружено: X из Y
// МБ", in bytes of held files verified: those held before this run, and those it placed.
class QuietProgress : public SyncView {
public:
    // `heldBefore` is held already; all of the next version's changed files make `total`.
    QuietProgress(PreloadView& view, std::uint64_t heldBefore, std::uint64_t total)
        : view_(view), heldBefore_(heldBefore), total_(total) {}

    // A held file verified and in place, of `bytes` (the file's own size: the list may give
    // none).
    void placed(std::uint64_t bytes) { placed_ += bytes; }

    void setProgress(double, std::string) override { say(true); }
    void setSpeedText(std::string) override {}
    void setStatus(std::string, std::function<void()>) override {}
    void finishSync() override { say(false); }

    // `diskShort` when the rest did not fit.
    void say(bool underWay, bool diskShort = false) {
        view_.setPreloadText(
            status_line::preloaded(addCapped(heldBefore_, placed_.load()), total_, diskShort),
            underWay);
    }

private:
    PreloadView& view_;
    const std::uint64_t heldBefore_;
    const std::uint64_t total_;
    std::atomic<std::uint64_t> placed_{0};
};

// The bytes of a file now in place.
std::uint64_t sizeOnDisk(const SyncTask& task) {
    Result<FileInfo> info = nameInfo(task.target);
    return info.ok() ? info.value().size : task.size.value_or(0);
}

// The next version's list: none when the release the launcher took announces none; the one
// it names, checked by its bytes; or, for a build that checks no release, the server's.
Result<std::optional<FileList>> announcementOf(const HttpClient& client,
                                               const Announcement& announcement,
                                               const std::stop_token& stop) {
    if (announcement.fromRelease && !announcement.next) return std::optional<FileList>();
    std::function<Result<std::optional<FileList>>()> ask = [&client] {
        return getNextFileList(client);
    };
    Result<std::optional<FileList>> next =
        askAgainWhileFailing(client, ask, ask(), quietly(), stop);
    if (!announcement.fromRelease || !next.ok()) return next;
    const NamedRecord& named = *announcement.next;
    if (!next.value() || next.value()->bodySha256 != named.sha256 ||
        next.value()->bodySize != named.size)
        return Error(ErrorCode::DigestMismatch, error_text::releaseNextNotNamed());
    return next;
}

// Removes the held files that no task of `tasks` keeps; how many.
std::size_t removeUnheld(const std::vector<SyncTask>& tasks, const ClientFacts& facts) {
    std::set<std::string> kept;
    for (const SyncTask& task : tasks) {
        kept.insert(ClientFacts::keyOf(task.target));
        // The part file counts as kept too, so a download broken off in an earlier run can go on.
        // With no tasks the set is empty and every held file goes.
        if (task.workFile) kept.insert(ClientFacts::keyOf(*task.workFile));
    }
    std::size_t removed = 0;
    for (const fs::path& held : facts.heldFiles()) {
        if (kept.count(ClientFacts::keyOf(held))) continue;
        discardUnusedWorkFile(held);
        ++removed;
    }
    return removed;
}

// The held file is there whole with its digest: read once, then known by its facts.
bool heldWhole(const SyncTask& task, DigestCache& verified) {
    Result<FileInfo> info = nameInfo(task.target);
    if (!info.ok() || !info.value().regular || !task.size || info.value().size != *task.size)
        return false;
    return checkFileHash(task.fullPath, task.digest, &verified, info.value()).matches;
}

// The tasks to fetch this round: the largest first, as long as each fits on the disk above
// the margin with those before it. All of them when the free room cannot be known (the
// writes then tell).
struct Plan {
    std::vector<SyncTask> fetch;
    std::uint64_t fetchBytes = 0;
    std::size_t left = 0;  // did not fit
};
Plan whatFits(std::vector<SyncTask> missing, const ClientInstall& install,
              const PreloadOptions& options) {
    Plan plan;
    Result<std::uint64_t> free = options.freeSpace(install.folderPath());
    std::uint64_t room = ~std::uint64_t{0};
    if (free.ok()) room = free.value() > options.margin ? free.value() - options.margin : 0;
    for (SyncTask& task : missing) {  // largest first, as tasksFor ordered them
        std::uint64_t need = task.bytesToFetch();
        if (need > room) {
            ++plan.left;
            continue;
        }
        room -= need;
        plan.fetchBytes = addCapped(plan.fetchBytes, task.size.value_or(0));
        plan.fetch.push_back(std::move(task));
    }
    return plan;
}

}  // namespace

std::vector<SyncTask> preloadTasks(const FileList& current, const FileList& next,
                                   const ClientInstall& install) {
    std::vector<SyncTask> tasks;
    const FileMap none;
    const FileMap& now = current.Files ? *current.Files : none;
    for (SyncTask& task : tasksFor(next, install)) {
        auto listed = now.find(task.key);
        if (!task.inside || task.impossibleSize ||
            (listed != now.end() && listed->second == task.digest))
            continue;
        std::optional<fs::path> held = heldFilePath(task.target, task.digest);
        if (!held) continue;  // no digest text: nothing could check it
        task.workFile = heldPartPath(task.target, task.digest);
        task.oldVersion = task.target;
        task.target = *held;
        task.fullPath = pathText(*held);
        task.downloadPath = kNextDownloadPath;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

PreloadOutcome preloadNextVersion(const HttpClient& client, const ClientInstall& install,
                                  const FileList& current, const PreloadOptions& options,
                                  PreloadView& view, const std::stop_token& stop) {
    Result<std::optional<FileList>> next = announcementOf(client, options.announcement, stop);
    if (stop.stop_requested()) return {PreloadEnd::Stopped};
    if (!next.ok()) {
        printLine(options.announcement.fromRelease
                      ? log_line::announcementRefused(next.error().text())
                      : log_line::preloadNotStarted(next.error().text()));
        return {PreloadEnd::Failed};
    }
    std::vector<SyncTask> tasks =
        next.value() ? preloadTasks(current, *next.value(), install) : std::vector<SyncTask>{};
    if (std::size_t removed = removeUnheld(tasks, ClientFacts(install.folderPath())); removed > 0)
        printLine(log_line::preloadRemoved(removed));
    if (!next.value()) return {PreloadEnd::NoneAnnounced};

    DigestCache verified(options.launcherVersion);
    if (!options.heldDigests.empty()) verified.load(options.heldDigests);
    std::vector<SyncTask> missing;
    std::uint64_t heldBefore = 0, total = 0;
    for (SyncTask& task : tasks) {
        total = addCapped(total, task.size.value_or(0));
        if (heldWhole(task, verified))
            heldBefore = addCapped(heldBefore, task.size.value_or(0));
        else
            missing.push_back(std::move(task));
    }
    auto keepVerified = [&] {
        if (!options.heldDigests.empty()) (void)verified.save(options.heldDigests);
    };
    Plan plan = whatFits(std::move(missing), install, options);
    QuietProgress quiet(view, heldBefore, total);
    if (plan.fetch.empty()) {
        keepVerified();
        if (plan.left == 0) {
            quiet.finishSync();
            return {PreloadEnd::Held};
        }
        printLine(log_line::preloadStopped(options.margin, std::nullopt));
        quiet.say(false, true);
        return {PreloadEnd::DiskShort};
    }
    printLine(log_line::preloadStarting(plan.fetch.size(), plan.fetchBytes));

    // The preload's own stop: the caller's, passed on by a thread that looks for it (a stop
    // callback could hang, stop_poll.h), or a want of disk room.
    std::stop_source own;
    std::jthread passOn([&own, &stop](const std::stop_token& done) {
        while (!sleepUnlessStopped(kStopPoll, done)) {
            if (stop.stop_requested()) {
                own.request_stop();
                return;
            }
        }
    });
    ByteCounter downloaded{0};
    // The first failure for want of disk room, from whichever worker met it: the disk
    // filled meanwhile.
    struct Shortage {
        Mutex mutex;
        std::optional<Error> first GUARDED_BY(mutex);
    } shortage;
    SyncRun run(client, quiet, downloaded,
                {.install = install,
                 .sources = options.sources,
                 .cache = &verified,
                 .filesInWork = kPreloadFilesInWork,
                 .onFailure =
                     [&shortage, &own](const Error& err, const Decision& decision) {
                         if (decision.cause != Cause::DiskFull) return;
                         MutexLock lock(shortage.mutex);
                         if (!shortage.first) shortage.first = err;
                         own.request_stop();
                     },
                 .onInstalled = [&quiet](const SyncTask& task) { quiet.placed(sizeOnDisk(task)); },
                 .doneText = log_line::kPreloadDone,
                 .freeSpace = options.freeSpace,
                 .keepFree = options.margin});
    std::optional<SyncSummary> done = syncEntries(plan.fetch, run, own.get_token());
    keepVerified();
    auto received = static_cast<std::uint64_t>(std::max<std::int64_t>(0, downloaded.load()));
    if (done && plan.left == 0) {
        quiet.finishSync();
        return {PreloadEnd::Held, received};
    }
    if (!done && stop.stop_requested()) return {PreloadEnd::Stopped, received};
    MutexLock lock(shortage.mutex);
    printLine(log_line::preloadStopped(
        options.margin, shortage.first ? std::optional(shortage.first->text()) : std::nullopt));
    quiet.say(false, true);
    return {PreloadEnd::DiskShort, received};
}

}  // namespace launcher
