// All entries of the file list: first every entry is checked, five at once, so that what
// is to be fetched is known before a byte is; then five workers take the entries that are
// out of line from the schedule until every entry is in line; the report keeps the window
// in step meanwhile.
#include "core/sync/sync_entries.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "core/sync/entry_attempt.h"
#include "core/sync/sync_report.h"
#include "core/sync/sync_schedule.h"
#include "platform/file.h"
#include "platform/launcher_files.h"
#include "platform/mutex.h"
#include "platform/output.h"
#include "platform/stoppable_sleep.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace {

// Entries this run put in place whose file has gone since (a scanner took it).
std::vector<std::size_t> goneSinceInstall(const std::vector<SyncTask>& tasks,
                                          const std::vector<char>& fetched) {
    std::vector<std::size_t> gone;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (!fetched[i]) continue;
        Result<FileInfo> info = nameInfo(tasks[i].target);
        bool there = info.ok() && info.value().regular &&
                     (!tasks[i].size || info.value().size == *tasks[i].size);
        if (!there) gone.push_back(i);
    }
    return gone;
}

// Runs `work` on at most `most` threads until it returns false on each.
void onWorkers(std::size_t most, std::size_t entries, const std::function<bool()>& work) {
    std::size_t workers = std::min(most, entries);
    std::vector<std::jthread> pool;
    for (std::size_t i = 0; i < workers; ++i)
        pool.emplace_back([&work] {
            while (work()) {
            }
        });
}

}  // namespace

std::optional<SyncSummary> syncEntries(const std::vector<SyncTask>& tasks, SyncRun& run,
                                       const std::stop_token& stop) {
    auto schedule = std::make_shared<SyncSchedule>(tasks.size(), run.client.settings().retry);
    schedule->holdWhile([&run] { return run.client.controls().paused(); });
    SyncReport report(run, tasks, schedule);
    // The status line counts down the seconds to the next try.
    std::jthread ticker([&report](const std::stop_token& done) {
        while (!sleepUnlessStopped(std::chrono::seconds(1), done)) report.update();
    });

    // The check: what each out-of-line entry's place held, for its first fetch.
    std::vector<std::optional<FileInfo>> seen(tasks.size());
    std::atomic<std::size_t> nextToCheck{0};
    onWorkers(run.choices.filesInWork, tasks.size(), [&] {
        std::size_t i = nextToCheck.fetch_add(1);
        if (i >= tasks.size() || stop.stop_requested()) return false;
        seen[i] = checkEntry(tasks[i], run);
        if (seen[i])
            report.fetching(i);
        else
            schedule->foundInLine(i);
        report.update(!seen[i]);
        return true;
    });
    report.checked();
    if (run.choices.afterCheck) run.choices.afterCheck();

    // Written by the workers and by the install retries' thread, which outlives them.
    struct Fetched {
        Mutex mutex;
        std::vector<char> entries GUARDED_BY(mutex);
    } fetched;
    {
        MutexLock lock(fetched.mutex);
        fetched.entries.assign(tasks.size(), 0);
    }
    auto settle = [&](std::size_t entry, const EntryOutcome& outcome) {
        if (outcome.kind == EntryOutcome::InLine) {
            if (outcome.fetched) {
                MutexLock lock(fetched.mutex);
                fetched.entries[entry] = 1;
            }
            if (outcome.fetched && run.choices.onInstalled) run.choices.onInstalled(tasks[entry]);
            schedule->inLine(entry);
            report.cameInLine(entry);
        } else if (outcome.kind == EntryOutcome::Placing) {
            schedule->waitingForPlace(entry);
        } else {
            if (run.choices.onFailure) run.choices.onFailure(*outcome.error, outcome.decision);
            schedule->failed(entry, *outcome.error, outcome.decision);
        }
        report.update(outcome.kind == EntryOutcome::InLine);
    };
    auto work = [&] {
        std::optional<std::size_t> entry = schedule->next(stop);
        if (!entry) return false;
        std::size_t i = *entry;
        auto placed = [&, i](const EntryOutcome& outcome) { settle(i, outcome); };
        report.fetchBegins(i);
        // The first attempt goes on from the check; later ones look afresh.
        settle(i, attemptEntry(
                      tasks[i], run, placed, [&report, i] { report.fetching(i); },
                      std::exchange(seen[i], std::nullopt), stop));
        return true;
    };
    for (;;) {
        if (!stop.stop_requested()) onWorkers(run.choices.filesInWork, tasks.size(), work);
        if (stop.stop_requested()) break;
        std::vector<char> placed;
        {
            MutexLock lock(fetched.mutex);
            placed = fetched.entries;
        }
        std::vector<std::size_t> gone = goneSinceInstall(tasks, placed);  // reads the disk
        if (gone.empty()) break;
        {
            MutexLock lock(fetched.mutex);
            for (std::size_t i : gone) fetched.entries[i] = 0;
        }
        for (std::size_t i : gone) {
            schedule->reopen(i);
            report.reopened(i);
        }
        report.update();
    }
    ticker.request_stop();
    ticker.join();
    run.retries.waitAll(stop);
    if (stop.stop_requested()) return std::nullopt;
    printLine(report.summary());
    return report.counts();
}

}  // namespace launcher
