#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "platform/backoff.h"
#include "platform/error.h"

namespace launcher {

// How long to keep trying an operation that another program blocks for a while: a file
// that the running game, a virus scanner or a backup tool holds open (Windows refuses to
// replace it until they let go). The pauses are a backoff from 50 ms to 2 s (taken at the
// middle of its spread: one process waits here, not a crowd); the last try comes at least
// `giveUpAfter` after the first.
struct RetryPolicy {
    Backoff pauses{.first = std::chrono::milliseconds(50),
                   .longest = std::chrono::milliseconds(2000)};
    std::chrono::milliseconds giveUpAfter{30000};
};

// The tries of one operation under a policy, on whatever clock the caller reads.
class RetrySchedule {
public:
    using Clock = std::chrono::steady_clock;

    RetrySchedule(const RetryPolicy& policy, Clock::time_point firstTry)
        : policy_(policy), start_(firstTry) {}

    // After a try failed at `now`: when to try again, or none when the time is up.
    std::optional<Clock::time_point> afterFailure(Clock::time_point now);

private:
    RetryPolicy policy_;
    Clock::time_point start_;
    int failures_ = 0;
};

// Runs `attempt` until it succeeds, fails with anything but Busy, or `policy` gives up
// (then the last Busy error). No policy: one try. `now` and `sleep` are the real clock's
// unless a test gives its own.
Status retryWhileBusy(const std::function<Status()>& attempt,
                      const std::optional<RetryPolicy>& policy,
                      const std::function<RetrySchedule::Clock::time_point()>& now = nullptr,
                      const std::function<void(std::chrono::milliseconds)>& sleep = nullptr);

}  // namespace launcher
