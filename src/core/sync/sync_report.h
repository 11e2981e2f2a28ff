#pragma once

// Keeps the window in step with a sync: the bar (in bytes when the list gives every size,
// else in files), how much of what had to be fetched has come and how long the rest will
// take, and the status line with the offer of another try.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/sync/file_sync.h"
#include "core/sync/sync_schedule.h"
#include "core/sync/time_left.h"

namespace launcher {

class SyncReport {
public:
    SyncReport(SyncRun& run, const std::vector<SyncTask>& tasks,
               std::shared_ptr<SyncSchedule> schedule);

    // The listed sizes of the entries, when the list gives every one; empty otherwise.
    static std::vector<std::uint64_t> sizesOf(const std::vector<SyncTask>& tasks);

    // An entry is to be fetched (it was not in line when checked).
    void fetching(std::size_t entry);
    // From any thread; serialised, so that the view never gets an older state after a newer.
    // `counted`: an entry came in line, which moves the bar even when another did at once.
    void update(bool counted = false);

private:
    // The bytes the partial files of the entries being fetched hold, asked once per update.
    std::uint64_t bytesHeld(const SyncSchedule::Snapshot& now) const;
    double barValue(const SyncSchedule::Snapshot& now, std::uint64_t held) const;
    std::string amountText(const SyncSchedule::Snapshot& now, std::uint64_t held);
    std::optional<std::uint64_t> bytesShort(const SyncSchedule::Snapshot& now) const;
    void updateStatus(const SyncSchedule::Snapshot& now);

    SyncView& view_;
    SyncRun& run_;
    const std::vector<SyncTask>& tasks_;
    std::shared_ptr<SyncSchedule> schedule_;
    const std::vector<std::uint64_t> sizes_;  // empty: the bar counts files
    std::uint64_t totalBytes_ = 0;

    std::mutex mutex_;
    // Guarded by mutex_: what the view was last told, and the bytes to fetch.
    double lastValue_ = -1;
    std::string lastAmount_;
    std::string lastText_;
    bool lastGivenUp_ = false;
    std::vector<char> fetching_;
    std::uint64_t fetchTotal_ = 0;
    TimeLeft timeLeft_;
};

}  // namespace launcher
