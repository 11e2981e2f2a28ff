// All entries of the file list: five workers take entries from the schedule until every
// entry is in line, and the status line tells the player why it waits meanwhile.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/sync/file_sync.h"
#include "core/sync/sync_schedule.h"
#include "core/sync/sync_status.h"
#include "platform/file.h"
#include "platform/launcher_files.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace {

// Keeps the window's progress and status line in step with the schedule; each is sent
// only when it changed.
class SyncReport {
public:
    SyncReport(SyncView& view, const std::vector<SyncTask>& tasks,
               std::shared_ptr<SyncSchedule> schedule)
        : view_(view), tasks_(tasks), schedule_(std::move(schedule)) {}

    // From any thread; serialised, so that the view never gets an older state after a newer.
    // `counted`: an entry came in line, which moves the bar even when another did at once.
    void update(bool counted = false) {
        std::lock_guard lock(mutex_);
        SyncSchedule::Snapshot now = schedule_->snapshot();
        std::string text = syncStatusText(now, tasks_, schedule_->now(), bytesShort(now));
        bool givenUp = std::any_of(now.troubles.begin(), now.troubles.end(),
                                   [](const SyncSchedule::Trouble& t) { return t.givenUp; });
        if ((counted || now.inLine != lastInLine_) && !tasks_.empty()) {
            lastInLine_ = now.inLine;
            view_.setProgress(static_cast<double>(now.inLine) / static_cast<double>(tasks_.size()));
        }
        if (text == lastText_ && givenUp == lastGivenUp_) return;
        lastText_ = text;
        lastGivenUp_ = givenUp;
        std::function<void()> retry;
        if (givenUp) {
            std::weak_ptr<SyncSchedule> weak = schedule_;
            retry = [weak] {
                if (auto schedule = weak.lock()) schedule->retryGivenUp();
            };
        }
        view_.setStatus(std::move(text), std::move(retry));
    }

private:
    // How much more room the files waiting for it need than the disk has.
    std::optional<std::uint64_t> bytesShort(const SyncSchedule::Snapshot& now) const {
        std::uint64_t need = 0;
        for (const SyncSchedule::Trouble& t : now.troubles) {
            if (t.cause != Cause::DiskFull) continue;
            const SyncTask& task = tasks_[t.entry];
            if (!task.size) return std::nullopt;
            need += *task.size;
        }
        if (need == 0) return std::nullopt;
        Result<std::uint64_t> free = freeSpace(utf8Path(kClientFolderName));
        if (!free.ok()) return std::nullopt;
        return need > free.value() ? need - free.value() : 0;
    }

    SyncView& view_;
    const std::vector<SyncTask>& tasks_;
    std::shared_ptr<SyncSchedule> schedule_;
    std::mutex mutex_;
    // Guarded by mutex_: what the view was last told.
    std::size_t lastInLine_ = 0;
    std::string lastText_;
    bool lastGivenUp_ = false;
};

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

}  // namespace

bool syncFiles(const std::vector<SyncTask>& tasks, SyncRun& run, std::stop_token stop) {
    auto schedule = std::make_shared<SyncSchedule>(tasks.size());
    SyncReport report(run.view, tasks, schedule);
    // The status line counts down the seconds to the next try.
    std::jthread ticker([&report](std::stop_token done) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        while (!never.wait_for(lock, done, std::chrono::seconds(1), [] { return false; }) &&
               !done.stop_requested())
            report.update();
    });
    std::vector<char> fetched(tasks.size(), 0);
    std::mutex fetchedMutex;

    auto settle = [&](std::size_t entry, const EntryOutcome& outcome) {
        if (outcome.kind == EntryOutcome::InLine) {
            if (outcome.fetched) {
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
            auto placed = [&, i](const Status& result) {
                settle(i, result.ok() ? EntryOutcome{.kind = EntryOutcome::InLine, .fetched = true}
                                      : EntryOutcome{.kind = EntryOutcome::Failed,
                                                     .error = result.error()});
            };
            settle(i, syncFile(tasks[i], run, placed));
        }
    };
    for (;;) {
        {
            std::size_t workers = std::min<std::size_t>(kMaxFilesInWork, tasks.size());
            std::vector<std::jthread> pool;
            for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(work);
        }
        if (stop.stop_requested()) break;
        std::vector<std::size_t> gone = goneSinceInstall(tasks, fetched);
        if (gone.empty()) break;
        for (std::size_t i : gone) {
            fetched[i] = 0;
            schedule->reopen(i);
        }
        report.update();
    }
    ticker.request_stop();
    ticker.join();
    run.retries.waitAll();
    return !stop.stop_requested();
}

}  // namespace launcher
