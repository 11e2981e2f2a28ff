/*
 * Picks the one line the player reads from a schedule snapshot, by weight: a pause of everything
 * hides the rest, then come a file given up, a full disk and a file waiting for its next try.
 * `tasks` must be the list that the troubles' `entry` indexes. Nothing is kept between calls, and
 * the caller supplies `now`.
 */
#include "core/sync/sync_status.h"

#include "core/texts/status_line.h"

namespace launcher {

namespace {

using Clock = SyncSchedule::Clock;
using Trouble = SyncSchedule::Trouble;

std::string againIn(Clock::time_point due, Clock::time_point now) {
    return status_line::retryIn(std::chrono::duration_cast<std::chrono::milliseconds>(due - now));
}

// A trouble with no due time adds nothing, so the line then promises no retry.
std::string again(const Trouble& t, Clock::time_point now) {
    return t.due ? againIn(*t.due, now) : "";
}

}  // namespace

std::string pauseStatusText(Cause cause, Clock::time_point until, Clock::time_point now) {
    return status_line::paused(cause) + againIn(until, now);
}

std::string syncStatusText(const SyncSchedule::Snapshot& snapshot,
                           const std::vector<SyncTask>& tasks, Clock::time_point now,
                           std::optional<std::uint64_t> bytesShort, bool clocksDiffer,
                           std::uint64_t bytesKept) {
    if (snapshot.pausedUntil)
        return pauseStatusText(snapshot.pauseCause, *snapshot.pausedUntil, now);
    // These point into `snapshot.troubles`, which must stay unchanged while they are read.
    std::vector<const Trouble*> givenUp, diskFull, waiting;
    for (const Trouble& t : snapshot.troubles) {
        // Tested before the cause: a file given up over a full disk is reported as given up.
        if (t.givenUp)
            givenUp.push_back(&t);
        else if (t.cause == Cause::DiskFull)
            diskFull.push_back(&t);
        else
            waiting.push_back(&t);
    }
    if (!givenUp.empty()) {
        const Trouble& first = *givenUp[0];
        const SyncTask& task = tasks[first.entry];
        // othersNotNamed gets the whole count, the named file included.
        return status_line::givenUp(first.cause, task.key, task.fullPath, first.answerStatus,
                                    clocksDiffer) +
               status_line::othersNotNamed(givenUp.size());
    }
    if (!diskFull.empty()) return status_line::diskShort(bytesShort, bytesKept);
    if (!waiting.empty())
        return status_line::waiting(waiting[0]->cause, tasks[waiting[0]->entry].key) +
               again(*waiting[0], now) + status_line::othersNotNamed(waiting.size());
    return "";
}

}  // namespace launcher
