// All entries of the file list: five workers take entries from the schedule until every
// entry is in line; the report keeps the window in step meanwhile.
#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "core/sync/file_sync.h"
#include "core/sync/sync_report.h"
#include "core/sync/sync_schedule.h"
#include "platform/file.h"
#include "platform/launcher_files.h"
#include "platform/stoppable_sleep.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace {

// Entries this run put in place whose file has gone since (a scanner took it).
std::vector<std::size_t> goneSinceInstall(const std::vector<SyncTask>& tasks,
                                          const std::vector<char>& fetched) {
    // Looks only at entries this run fetched; one that was already in line is not checked again
    // here.
    std::vector<std::size_t> gone;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (!fetched[i]) continue;
        Result<FileInfo> info = nameInfo(tasks[i].target);
        // Compares the name's kind and size, not its content. A failed lookup counts as gone, and
        // so does a listed size of 100 against a file of 0 bytes; with no listed size, a regular
        // file of whatever length passes.
        bool there = info.ok() && info.value().regular &&
                     (!tasks[i].size || info.value().size == *tasks[i].size);
        if (!there) gone.push_back(i);
    }
    return gone;
}

}  // namespace

// Works in rounds: a pool runs until the schedule has nothing left, then the fetched files are
// looked at once more and the missing ones start another round. The result is false whenever a
// stop was asked for, even if it came after the last entry was in line.
bool syncFiles(const std::vector<SyncTask>& tasks, SyncRun& run, const std::stop_token& stop) {
    auto schedule = std::make_shared<SyncSchedule>(tasks.size());
    SyncReport report(run, tasks, schedule);
    // The status line counts down the seconds to the next try.
    std::jthread ticker([&report](const std::stop_token& done) {
        while (!sleepUnlessStopped(std::chrono::seconds(1), done)) report.update();
    });
    std::vector<char> fetched(tasks.size(), 0);
    std::mutex fetchedMutex;

    auto settle = [&](std::size_t entry, const EntryOutcome& outcome) {
        if (outcome.kind == EntryOutcome::InLine) {
            if (outcome.fetched) {
                // The mark is set before schedule->inLine: the last entry in line lets the workers
                // leave next(), after which goneSinceInstall reads the marks without this lock.
                std::lock_guard lock(fetchedMutex);
                fetched[entry] = 1;
            }
            schedule->inLine(entry);
        } else if (outcome.kind == EntryOutcome::Placing) {
            schedule->waitingForPlace(entry);
        } else {
            schedule->failed(entry, *outcome.error);
        }
        report.update(outcome.kind == EntryOutcome::InLine);
    };
    auto work = [&] {
        while (std::optional<std::size_t> entry = schedule->next(stop)) {
            std::size_t i = *entry;
            // For an entry that waits for its place, this settles it a second time, after the
            // worker has gone on to other entries. Hence i is captured by value.
            auto placed = [&, i](const Status& result) {
                settle(i, result.ok() ? EntryOutcome{.kind = EntryOutcome::InLine, .fetched = true}
                                      : EntryOutcome{.kind = EntryOutcome::Failed,
                                                     .error = result.error()});
            };
            settle(i, syncFile(tasks[i], run, placed, [&report, i] { report.fetching(i); }));
        }
    };
    for (;;) {
        {
            // With 3 tasks there are 3 workers, with 20 there are 5, and with none the round ends
            // at once.
            std::size_t workers = std::min<std::size_t>(kMaxFilesInWork, tasks.size());
            // The jthreads join as the pool leaves its block, so the code after it runs with no
            // worker left.
            std::vector<std::jthread> pool;
            for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(work);
        }
        if (stop.stop_requested()) break;
        std::vector<std::size_t> gone = goneSinceInstall(tasks, fetched);
        if (gone.empty()) break;
        for (std::size_t i : gone) {
            // Cleared so that the next round looks at this file again only if it was fetched anew.
            fetched[i] = 0;
            schedule->reopen(i);
        }
        report.update();
    }
    ticker.request_stop();
    ticker.join();
    // After a stop, files may still be waiting for their place, and their callbacks use the
    // report, the schedule and the marks of this function, so it must not return before them.
    run.retries.waitAll();
    return !stop.stop_requested();
}

}  // namespace launcher
