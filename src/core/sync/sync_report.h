#pragma once

// Keeps the window in step with a sync: the bar (in bytes when the list gives every size,
// else in files), how much of what had to be fetched has come and how long the rest will
// take, and the status line with the offer of another try. Its figures never go back
// because of trouble: an outage, a held file or a refetch leaves them where they stood.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/sync/sync_entries.h"
#include "core/sync/sync_run.h"
#include "core/sync/sync_schedule.h"
#include "core/sync/time_left.h"
#include "platform/mutex.h"

namespace launcher {

class SyncReport {
public:
    SyncReport(SyncRun& run, const std::vector<SyncTask>& tasks,
               std::shared_ptr<SyncSchedule> schedule);

    // The listed sizes of the entries, when the list gives every one; empty otherwise.
    static std::vector<std::uint64_t> sizesOf(const std::vector<SyncTask>& tasks);

    // An entry was found out of line: what is to be fetched grows by its size.
    void fetching(std::size_t entry) EXCLUDES(mutex_);
    // Every entry has been checked once: what is to be fetched is known from now on.
    void checked() EXCLUDES(mutex_);
    // A fetch of an entry begins: its partial file counts from now on.
    void fetchBegins(std::size_t entry) EXCLUDES(mutex_);
    // An entry came in line, or went out of line again (its file went away).
    void cameInLine(std::size_t entry) EXCLUDES(mutex_);
    void reopened(std::size_t entry) EXCLUDES(mutex_);

    // From any thread; serialised, so that the view never gets an older state after a newer.
    // `counted`: an entry came in line, which moves the bar even when another did at once.
    void update(bool counted = false) EXCLUDES(mutex_);

    // One line for the log at the end of a whole sync: what was checked and fetched.
    std::string summary() EXCLUDES(mutex_);
    SyncSummary counts() EXCLUDES(mutex_);

private:
    // The bytes the partial files of the entries being fetched hold, asked once per update.
    std::uint64_t bytesHeld() const REQUIRES(mutex_);
    double barValue(const SyncSchedule::Snapshot& now, std::uint64_t held) const REQUIRES(mutex_);
    std::string amountText(const SyncSchedule::Snapshot& now, std::uint64_t held) REQUIRES(mutex_);
    std::optional<std::uint64_t> bytesShort(const SyncSchedule::Snapshot& now) const;
    // What the partial files of the files waiting for disk space hold.
    std::uint64_t bytesKept(const SyncSchedule::Snapshot& now) const;
    // True when the sync has just come to wait for the player.
    bool updateStatus(const SyncSchedule::Snapshot& now) REQUIRES(mutex_);
    // Which origins do not answer, when nothing else is to be said.
    std::string originsText() const;

    SyncView& view_;
    SyncRun& run_;
    const std::vector<SyncTask>& tasks_;
    std::shared_ptr<SyncSchedule> schedule_;
    const std::vector<std::uint64_t> sizes_;  // empty: the bar counts files
    std::uint64_t totalBytes_ = 0;

    // Taken before the schedule's, never after it.
    Mutex mutex_ ACQUIRED_BEFORE(schedule_->mutex_);
    // What the view was last told, and the bytes to fetch.
    double lastValue_ GUARDED_BY(mutex_) = 0;  // the sync resets the bar to 0 as it begins
    std::string lastAmount_ GUARDED_BY(mutex_);
    std::string lastText_ GUARDED_BY(mutex_);
    bool lastGivenUp_ GUARDED_BY(mutex_) = false;
    bool lastWaiting_ GUARDED_BY(mutex_) = false;
    // Whether the launcher's folder takes no file, as found when the files left came to be
    // refused for want of rights; none outside that state.
    std::optional<bool> folderClosed_ GUARDED_BY(mutex_);
    std::uint64_t serverReturns_ GUARDED_BY(mutex_) = 0;
    std::vector<char> fetching_ GUARDED_BY(mutex_);       // found out of line
    std::vector<char> fetchedInLine_ GUARDED_BY(mutex_);  // of those, in line now
    // Of those, not in line, begun: may hold bytes.
    std::set<std::size_t> started_ GUARDED_BY(mutex_);
    // The listed sizes of the entries found out of line.
    std::uint64_t fetchTotal_ GUARDED_BY(mutex_) = 0;
    std::uint64_t fetchedBytes_ GUARDED_BY(mutex_) = 0;  // of those in line
    std::size_t fetchedFiles_ GUARDED_BY(mutex_) = 0;
    bool checked_ GUARDED_BY(mutex_) = false;
    std::uint64_t lastDone_ GUARDED_BY(mutex_) = 0;  // of the amount, never less
    TimeLeft timeLeft_ GUARDED_BY(mutex_);
};

}  // namespace launcher
