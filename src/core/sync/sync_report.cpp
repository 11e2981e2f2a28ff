#include "core/sync/sync_report.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "core/sync/sync_status.h"
#include "platform/file.h"
#include "platform/launcher_files.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace {

// "340", or "3.5" below 10 MB, whatever the locale.
std::string megabytes(std::uint64_t bytes, bool decimals) {
    double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    char text[32];
    auto [end, ec] =
        std::to_chars(text, text + sizeof text, mb, std::chars_format::fixed, decimals ? 1 : 0);
    return ec == std::errc() ? std::string(text, end) : "0";
}

}  // namespace

SyncReport::SyncReport(SyncRun& run, const std::vector<SyncTask>& tasks,
                       std::shared_ptr<SyncSchedule> schedule)
    : view_(run.view),
      run_(run),
      tasks_(tasks),
      schedule_(std::move(schedule)),
      sizes_(sizesOf(tasks)),
      totalBytes_(std::accumulate(sizes_.begin(), sizes_.end(), std::uint64_t{0})),
      fetching_(tasks.size(), 0) {
    if (!sizes_.empty()) schedule_->weigh(sizes_);
}

std::vector<std::uint64_t> SyncReport::sizesOf(const std::vector<SyncTask>& tasks) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(tasks.size());
    for (const SyncTask& task : tasks) {
        if (task.inside && !task.size) return {};
        sizes.push_back(task.inside ? *task.size : 0);
    }
    return std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0}) > 0
               ? sizes
               : std::vector<std::uint64_t>{};
}

void SyncReport::fetching(std::size_t entry) {
    std::lock_guard lock(mutex_);
    if (sizes_.empty() || fetching_[entry]) return;
    fetching_[entry] = 1;
    fetchTotal_ += sizes_[entry];
}

std::uint64_t SyncReport::bytesHeld(const SyncSchedule::Snapshot& now) const {
    // Only a file found out of line can hold a partial file: the checks of the files that
    // are in line (all of them, on an unchanged start) look at no partial name.
    std::uint64_t held = 0;
    for (std::size_t entry : now.inWork)
        if (fetching_[entry]) held += tasks_[entry].bytesHeld();
    return held;
}

double SyncReport::barValue(const SyncSchedule::Snapshot& now, std::uint64_t held) const {
    if (now.allInLine) return 1.0;
    if (sizes_.empty()) return static_cast<double>(now.inLine) / static_cast<double>(tasks_.size());
    std::uint64_t done = now.inLineBytes + held;
    // Full only once the client is whole.
    return std::min(0.999, static_cast<double>(done) / static_cast<double>(totalBytes_));
}

std::string SyncReport::amountText(const SyncSchedule::Snapshot& now, std::uint64_t held) {
    if (fetchTotal_ == 0 || now.allInLine) return "";
    std::uint64_t done = held;
    // What was fetched and is in line now: the fetched entries' sizes less those not in line.
    std::uint64_t notInLine = 0;
    for (std::size_t entry : now.inWork)
        if (fetching_[entry]) notInLine += sizes_[entry];
    for (const SyncSchedule::Trouble& t : now.troubles)
        if (fetching_[t.entry] &&
            std::find(now.inWork.begin(), now.inWork.end(), t.entry) == now.inWork.end())
            notInLine += sizes_[t.entry];
    done += fetchTotal_ - std::min(fetchTotal_, notInLine);
    done = std::min(done, fetchTotal_);
    timeLeft_.sample(schedule_->now(), done);
    bool decimals = fetchTotal_ < std::uint64_t{10} * 1024 * 1024;
    std::string text =
        megabytes(done, decimals) + " из " + megabytes(fetchTotal_, decimals) + " МБ";
    if (std::optional<std::chrono::seconds> left = timeLeft_.estimate(fetchTotal_ - done))
        text += " · " + timeLeftText(*left);
    return text;
}

void SyncReport::update(bool counted) {
    std::lock_guard lock(mutex_);
    SyncSchedule::Snapshot now = schedule_->snapshot();
    std::uint64_t held = bytesHeld(now);
    double value = barValue(now, held);
    std::string amount = amountText(now, held);
    if (!tasks_.empty() && (counted || value != lastValue_ || amount != lastAmount_)) {
        lastValue_ = value;
        lastAmount_ = amount;
        view_.setProgress(value, amount);
    }
    updateStatus(now);
}

void SyncReport::updateStatus(const SyncSchedule::Snapshot& now) {
    std::string text = syncStatusText(now, tasks_, schedule_->now(), bytesShort(now));
    bool givenUp = std::any_of(now.troubles.begin(), now.troubles.end(),
                               [](const SyncSchedule::Trouble& t) { return t.givenUp; });
    if (text == lastText_ && givenUp == lastGivenUp_) return;
    if (givenUp && !lastGivenUp_ && run_.onWaitingForPlayer) run_.onWaitingForPlayer();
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

// How much more room the files waiting for it need than the disk has.
std::optional<std::uint64_t> SyncReport::bytesShort(const SyncSchedule::Snapshot& now) const {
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

}  // namespace launcher
