/*
 * Tries installs again, on one background thread, after their target was found busy. add() queues
 * a job with its due time and starts the thread if needed; run() sleeps until the earliest job is
 * due, passes it to tryAgain() unlocked and erases it once it has ended. waitAll() waits for the
 * list to empty.
 */
#include "core/sync/install_retries.h"

#include <algorithm>

#include "core/failure/failure.h"

namespace launcher {

InstallRetries::~InstallRetries() {
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Waits out an attempt under way; jobs still waiting are not tried again.
    if (thread_.joinable()) thread_.join();
}

void InstallRetries::add(Job job) {
    Clock::time_point now = Clock::now();
    RetrySchedule schedule(policy_, now);
    // With no wait left in the policy the job is due at once, so it still gets one more try.
    Clock::time_point next = schedule.afterFailure(now).value_or(now);
    {
        MutexLock lock(mutex_);
        waiting_.push_back(Waiting{std::move(job), schedule, next});
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void InstallRetries::waitAll(const std::stop_token& stop) {
    MutexLock lock(mutex_);
    // A job stays listed until its done has returned, so an empty list means that every outcome
    // was delivered.
    lock.waitUnlessStopped(changed_, stop, std::chrono::steady_clock::time_point::max(),
                           [this]() REQUIRES(mutex_) { return waiting_.empty(); });
}

bool InstallRetries::tryAgain(Waiting& waiting) {
    Status result = waiting.job.attempt();
    // Only a place another program holds is worth the next try here; the table says so.
    if (!result.ok() && decide(result.error()).cause == Cause::Busy) {
        std::optional<Clock::time_point> next = waiting.schedule.afterFailure(Clock::now());
        if (next) {
            waiting.next = *next;
            return false;
        }
        // Out of tries: giveUp runs first, then done gets the Busy error.
        waiting.job.giveUp();
    }
    waiting.job.done(result);
    return true;
}

void InstallRetries::run() {
    MutexLock lock(mutex_);
    while (!stopping_) {
        if (waiting_.empty()) {
            lock.wait(changed_);
            continue;
        }
        auto due =
            std::min_element(waiting_.begin(), waiting_.end(),
                             [](const Waiting& a, const Waiting& b) { return a.next < b.next; });
        if (Clock::now() < due->next) {
            lock.waitUntil(changed_, due->next);
            continue;
        }
        // The list is only added to elsewhere: `due` stays valid while unlocked.
        lock.unlock();
        bool ended = tryAgain(*due);
        lock.lock();
        if (ended) {
            waiting_.erase(due);
            changed_.notify_all();
        }
    }
}

}  // namespace launcher
