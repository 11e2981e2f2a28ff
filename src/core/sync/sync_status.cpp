#include "core/sync/sync_status.h"

#include <algorithm>

#include "core/sync/figures.h"

namespace launcher {

namespace {

using Clock = SyncSchedule::Clock;
using Trouble = SyncSchedule::Trouble;

// ", повтор через N с": whole seconds, rounded up, at least 1.
std::string againIn(Clock::time_point due, Clock::time_point now) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
    long long seconds = std::max<long long>(1, (left + 999) / 1000);
    return ", повтор через " + std::to_string(seconds) + " с";
}

std::string again(const Trouble& t, Clock::time_point now) {
    return t.due ? againIn(*t.due, now) : "";
}

// " (и ещё файлов: N)" for the troubles not named.
std::string others(std::size_t count) {
    return count > 1 ? " (и ещё файлов: " + std::to_string(count - 1) + ")" : "";
}

}  // namespace

std::string pauseStatusText(Cause cause, Clock::time_point until, Clock::time_point now) {
    return pauseText(cause) + againIn(until, now);
}

std::string syncStatusText(const SyncSchedule::Snapshot& snapshot,
                           const std::vector<SyncTask>& tasks, Clock::time_point now,
                           std::optional<std::uint64_t> bytesShort, bool clocksDiffer,
                           std::uint64_t bytesKept) {
    if (snapshot.pausedUntil)
        return pauseStatusText(snapshot.pauseCause, *snapshot.pausedUntil, now);
    std::vector<const Trouble*> givenUp, diskFull, waiting;
    for (const Trouble& t : snapshot.troubles) {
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
        return givenUpText(first.cause, task.key, task.fullPath, first.answerStatus, clocksDiffer) +
               others(givenUp.size());
    }
    if (!diskFull.empty()) {
        std::string text = "не хватает места на диске";
        if (bytesShort && *bytesShort > 0)
            text += ": нужно ещё " + megabytesRoundedUp(*bytesShort);
        else if (bytesKept > 0)
            // Without sizes the need is not known; what came is kept, and the player can act.
            text +=
                ": освободите место, скачанное (" + megabytesRoundedUp(bytesKept) + ") сохранено";
        return text;
    }
    if (!waiting.empty())
        return waitingText(waiting[0]->cause, tasks[waiting[0]->entry].key) +
               again(*waiting[0], now) + others(waiting.size());
    return "";
}

}  // namespace launcher
