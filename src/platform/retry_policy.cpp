/*
 * Repeats an operation while it fails with Busy: retryWhileBusy makes the tries and waits, while
 * RetrySchedule counts failures and sets the time of each next try. Both work from the same clock
 * readings.
 */
#include "platform/retry_policy.h"

#include <algorithm>
#include <thread>

namespace launcher {

std::optional<RetrySchedule::Clock::time_point> RetrySchedule::afterFailure(Clock::time_point now) {
    // The limit is checked only after a failure. With 30 s, a failure at 29.9 s still earns a
    // pause and one more try, which therefore starts after the limit.
    if (now - start_ >= policy_.giveUpAfter) return std::nullopt;
    return now + policy_.pauses.pause(++failures_, 0.5);
}

Status retryWhileBusy(const std::function<Status()>& attempt,
                      const std::optional<RetryPolicy>& policy,
                      const std::function<RetrySchedule::Clock::time_point()>& now,
                      const std::function<void(std::chrono::milliseconds)>& sleep) {
    auto clock = now ? now : [] { return RetrySchedule::Clock::now(); };
    auto wait = sleep ? sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    // Read before the first try, so that the time this try takes counts toward giveUpAfter.
    RetrySchedule::Clock::time_point firstTry = clock();
    Status result = attempt();
    if (result.ok() || result.error().code() != ErrorCode::Busy || !policy) return result;
    RetrySchedule schedule(*policy, firstTry);
    for (;;) {
        RetrySchedule::Clock::time_point failedAt = clock();
        std::optional<RetrySchedule::Clock::time_point> next = schedule.afterFailure(failedAt);
        if (!next) return result;
        wait(std::chrono::duration_cast<std::chrono::milliseconds>(*next - failedAt));
        result = attempt();
        if (result.ok() || result.error().code() != ErrorCode::Busy) return result;
    }
}

}  // namespace launcher
