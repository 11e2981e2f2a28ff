#include "core/sync/sync_report.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <numeric>

#include "core/net/server_clock.h"
#include "core/sync/sync_status.h"
#include "core/texts/figures.h"
#include "core/texts/log_line.h"
#include "core/texts/status_line.h"
#include "platform/file.h"
#include "platform/output.h"
#include "platform/saturating.h"
#include "platform/utf8_path.h"

namespace launcher {

SyncReport::SyncReport(SyncRun& run, const std::vector<SyncTask>& tasks,
                       std::shared_ptr<SyncSchedule> schedule)
    : view_(run.view),
      run_(run),
      tasks_(tasks),
      schedule_(std::move(schedule)),
      sizes_(sizesOf(tasks)),
      totalBytes_(std::accumulate(sizes_.begin(), sizes_.end(), std::uint64_t{0}, addCapped)),
      fetching_(tasks.size(), 0),
      fetchedInLine_(tasks.size(), 0) {
    if (!sizes_.empty()) schedule_->weigh(sizes_);
}

std::vector<std::uint64_t> SyncReport::sizesOf(const std::vector<SyncTask>& tasks) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(tasks.size());
    for (const SyncTask& task : tasks) {
        if (task.inside && !task.size) return {};
        sizes.push_back(task.inside ? *task.size : 0);
    }
    return std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0}, addCapped) > 0
               ? sizes
               : std::vector<std::uint64_t>{};
}

void SyncReport::fetching(std::size_t entry) {
    MutexLock lock(mutex_);
    if (fetching_[entry]) return;
    fetching_[entry] = 1;
    if (!sizes_.empty()) fetchTotal_ = addCapped(fetchTotal_, sizes_[entry]);
}

void SyncReport::checked() {
    MutexLock lock(mutex_);
    checked_ = true;
}

void SyncReport::fetchBegins(std::size_t entry) {
    MutexLock lock(mutex_);
    if (fetching_[entry] && !fetchedInLine_[entry]) started_.insert(entry);
}

void SyncReport::cameInLine(std::size_t entry) {
    MutexLock lock(mutex_);
    started_.erase(entry);
    if (!fetching_[entry] || fetchedInLine_[entry]) return;
    fetchedInLine_[entry] = 1;
    ++fetchedFiles_;
    if (!sizes_.empty()) fetchedBytes_ = addCapped(fetchedBytes_, sizes_[entry]);
}

void SyncReport::reopened(std::size_t entry) {
    MutexLock lock(mutex_);
    if (!fetchedInLine_[entry]) return;
    fetchedInLine_[entry] = 0;
    --fetchedFiles_;
    if (!sizes_.empty()) fetchedBytes_ -= std::min(fetchedBytes_, sizes_[entry]);
}

std::uint64_t SyncReport::bytesHeld() const {
    // Only a file found out of line and begun can hold a partial file: the checks of the
    // files that are in line (all of them, on an unchanged start) look at no partial name.
    std::uint64_t held = 0;
    for (std::size_t entry : started_) held += tasks_[entry].bytesHeld();
    return held;
}

double SyncReport::barValue(const SyncSchedule::Snapshot& now, std::uint64_t held) const {
    if (now.allInLine) return 1.0;
    double value =
        sizes_.empty()
            ? static_cast<double>(now.inLine) / static_cast<double>(tasks_.size())
            : static_cast<double>(now.inLineBytes + held) / static_cast<double>(totalBytes_);
    // Full only once the client is whole, and never back because of trouble.
    return std::max(lastValue_, std::min(0.999, value));
}

std::string SyncReport::amountText(const SyncSchedule::Snapshot& now, std::uint64_t held) {
    // Told once the check has found everything to fetch: a figure that grows as files are
    // found would promise an end that keeps moving.
    if (!checked_ || fetchTotal_ == 0 || now.allInLine) return "";
    std::uint64_t done = std::min(fetchTotal_, std::max(lastDone_, addCapped(fetchedBytes_, held)));
    lastDone_ = done;
    if (run_.client.controls().paused()) {
        timeLeft_.pause(schedule_->now());
        return barFiguresPaused(done, fetchTotal_);
    }
    timeLeft_.sample(schedule_->now(), done);
    return barFigures(done, fetchTotal_, timeLeft_.estimate(fetchTotal_ - done));
}

void SyncReport::update(bool counted) {
    bool nowWaiting = false;
    {
        MutexLock lock(mutex_);
        SyncSchedule::Snapshot now = schedule_->snapshot();
        std::uint64_t held = bytesHeld();
        double value = barValue(now, held);
        std::string amount = amountText(now, held);
        if (!tasks_.empty() && (counted || value != lastValue_ || amount != lastAmount_)) {
            lastValue_ = value;
            lastAmount_ = amount;
            view_.setProgress(value, amount);
        }
        nowWaiting = updateStatus(now);
    }
    // Saving what is in line so far writes a file: never under the report's lock, which
    // every worker takes after each attempt.
    if (nowWaiting && run_.choices.onWaitingForPlayer) run_.choices.onWaitingForPlayer();
}

std::string SyncReport::summary() {
    MutexLock lock(mutex_);
    std::int64_t received = run_.downloaded.load();
    return log_line::syncDone(run_.choices.doneText, tasks_.size(), fetchedFiles_,
                              static_cast<std::uint64_t>(std::max<std::int64_t>(0, received)));
}

SyncSummary SyncReport::counts() {
    MutexLock lock(mutex_);
    return SyncSummary{.listed = tasks_.size(), .fetched = fetchedFiles_};
}

bool SyncReport::updateStatus(const SyncSchedule::Snapshot& now) {
    std::optional<std::int64_t> offset = run_.client.clockOffset();
    bool clocksDiffer =
        offset && (*offset > ServerClock::kTolerance || *offset < -ServerClock::kTolerance);
    std::string text = syncStatusText(now, tasks_, schedule_->now(), bytesShort(now), clocksDiffer,
                                      bytesKept(now));
    if (text.empty() && !now.allInLine) text = originsText();
    if (!now.allInLine && run_.client.controls().paused()) text = status_line::pausedByPlayer();
    bool givenUp = std::any_of(now.troubles.begin(), now.troubles.end(),
                               [](const SyncSchedule::Trouble& t) { return t.givenUp; });
    bool allGivenUp = std::all_of(now.troubles.begin(), now.troubles.end(),
                                  [](const SyncSchedule::Trouble& t) { return t.givenUp; });
    run_.waitingForPlayerOnly = givenUp && allGivenUp && now.inWork.empty() &&
                                now.inLine + now.troubles.size() == tasks_.size();
    // Files refused for want of rights, in a launcher folder that takes no file at all:
    // another try cannot help, the player has to move the launcher.
    bool deniedOnly =
        givenUp && std::all_of(now.troubles.begin(), now.troubles.end(), [](const auto& t) {
            return !t.givenUp || t.cause == Cause::Denied;
        });
    // Asked of the disk once while the files stay refused so, not at every update, which
    // runs under the report's lock.
    if (!deniedOnly) folderClosed_.reset();
    std::error_code noFolder;
    const std::filesystem::path here =
        deniedOnly ? std::filesystem::current_path(noFolder) : std::filesystem::path();
    if (deniedOnly && !folderClosed_ && !noFolder)
        folderClosed_ = !run_.choices.folderWritable(here);
    bool folderClosed = deniedOnly && folderClosed_.value_or(false);
    if (folderClosed) text = status_line::launcherFolderReadOnly(pathText(here.native()));
    // Support reads the log first: when the server answered again after an outage.
    if (now.serverReturns > serverReturns_) printLine(log_line::serverAnswersAgain());
    serverReturns_ = now.serverReturns;
    // A countdown the player may cut short: the whole sync's pause, or a file's.
    bool countingDown =
        !givenUp && !run_.client.controls().paused() &&
        (now.pausedUntil.has_value() ||
         std::any_of(now.troubles.begin(), now.troubles.end(),
                     [](const SyncSchedule::Trouble& t) { return t.due.has_value(); }));
    if (text == lastText_ && givenUp == lastGivenUp_ && countingDown == lastWaiting_) return false;
    const bool nowWaiting = givenUp && !lastGivenUp_;
    // Support reads the log first: what the sync waits for the player for.
    if (nowWaiting) printLine(log_line::waitingForPlayer(text));
    lastText_ = text;
    lastGivenUp_ = givenUp;
    lastWaiting_ = countingDown;
    std::weak_ptr<SyncSchedule> weak = schedule_;
    if (givenUp && !folderClosed) {
        view_.setStatus(std::move(text), [weak] {
            if (auto schedule = weak.lock()) schedule->retryGivenUp();
        });
    } else if (countingDown) {
        view_.setWaitStatus(std::move(text), [weak] {
            if (auto schedule = weak.lock()) schedule->tryNow();
        });
    } else {
        view_.setStatus(std::move(text), nullptr);  // also a folder closed: nothing helps
    }
    return nowWaiting;
}

std::string SyncReport::originsText() const {
    std::vector<Origin> resting = run_.origins.resting();
    if (resting.empty() || resting.size() == run_.origins.count()) return "";
    if (resting.front() == run_.origins.server()) return status_line::serverResting();
    return status_line::mirrorResting(resting.front().host());
}

// How much more room the files waiting for it need than the disk has: one figure with
// the one each of them logged when it could not start.
std::optional<std::uint64_t> SyncReport::bytesShort(const SyncSchedule::Snapshot& now) const {
    std::uint64_t need = 0;
    bool any = false;
    for (const SyncSchedule::Trouble& t : now.troubles) {
        if (t.cause != Cause::DiskFull) continue;
        any = true;
        need = addCapped(need, tasks_[t.entry].bytesToFetch());
    }
    if (!any || need == 0) return std::nullopt;
    Result<std::uint64_t> free = run_.choices.freeSpace(run_.choices.install.folderPath());
    if (!free.ok()) return std::nullopt;
    return run_.room.shortfall(need, free.value());
}

std::uint64_t SyncReport::bytesKept(const SyncSchedule::Snapshot& now) const {
    std::uint64_t kept = 0;
    for (const SyncSchedule::Trouble& t : now.troubles)
        if (t.cause == Cause::DiskFull) kept = addCapped(kept, tasks_[t.entry].bytesHeld());
    return kept;
}

}  // namespace launcher
