// A file held by another program is tried again with growing pauses, for at least the
// policy's time, on a clock the test moves (no real waiting).
#include "platform/retry_policy.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/error_printer.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;
using Clock = RetrySchedule::Clock;

// A clock that moves only when the code under test sleeps, plus a little per try.
struct FakeTime {
    // Starts well away from the clock's zero point, so a time left at its default cannot pass for
    // the current one.
    Clock::time_point now = Clock::time_point{} + 1000h;
    std::vector<std::chrono::milliseconds> pauses;

    // Both functions hold a pointer to this object, so it must stay in place and outlive the retry
    // call that uses them.
    std::function<Clock::time_point()> clock() {
        return [this] { return now; };
    }
    // Records each pause and moves the clock by it, so the code under test sees the time pass at
    // once.
    std::function<void(std::chrono::milliseconds)> sleeper() {
        return [this](std::chrono::milliseconds d) {
            pauses.push_back(d);
            now += d;
        };
    }
};

Status busy() {
    return Error(ErrorCode::Busy, "rename a b: used by another process");
}

TEST(RetryWhileBusy, PausesGrowToTheLongestAndTheLastTryComesAfterThePolicysTime) {
    FakeTime time;
    int tries = 0;
    Status result = retryWhileBusy(
        [&] {
            ++tries;
            // Time spent in the tries counts too, so the clock moves even between the pauses.
            time.now += 3ms;  // a try takes a moment
            return busy();
        },
        RetryPolicy{}, time.clock(), time.sleeper());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), ErrorCode::Busy) << "the last error comes back";
    const std::vector<std::chrono::milliseconds> growing{50ms,  100ms,  200ms,  400ms,
                                                         800ms, 1600ms, 2000ms, 2000ms};
    // Guards the begin() + 8 below, which needs at least eight pauses.
    ASSERT_GT(time.pauses.size(), growing.size());
    EXPECT_EQ(std::vector(time.pauses.begin(), time.pauses.begin() + 8), growing);
    for (auto pause : time.pauses) EXPECT_LE(pause, 2000ms);
    std::chrono::milliseconds waited{0};
    for (auto pause : time.pauses) waited += pause;
    // The six growing pauses add up to 3.15 s. Thirteen more of 2 s give 29.15 s, which the tries'
    // few milliseconds do not lift to 30 s, so a fourteenth is needed: 31.15 s. One more would
    // make 33.15 s and break the upper bound.
    EXPECT_GE(waited + 3ms * tries, 30s) << "at least 30 s in all";
    EXPECT_LT(waited, 33s) << "and not much more";
}

TEST(RetryWhileBusy, StopsAtTheFirstSuccessOrAnyOtherError) {
    struct Case {
        const char* label;
        std::vector<Status> answers;  // one per try
        // Without a policy the action runs once and its error is returned, even when it is Busy.
        std::optional<RetryPolicy> policy;
        std::size_t tries;
        std::optional<ErrorCode> result;
    };
    const Error other(ErrorCode::FileIo, "rename a b: No space left on device");
    // Only Busy is worth waiting for: a full disk reported on the second try ends the loop there,
    // and its error replaces the earlier one.
    const Case cases[] = {
        {"free at once", {Status::Ok()}, RetryPolicy{}, 1, std::nullopt},
        {"free after three tries", {busy(), busy(), Status::Ok()}, RetryPolicy{}, 3, std::nullopt},
        {"another error is not waited out", {busy(), other}, RetryPolicy{}, 2, ErrorCode::FileIo},
        {"no policy: one try", {busy()}, std::nullopt, 1, ErrorCode::Busy},
    };
    for (const Case& c : cases) {
        FakeTime time;
        std::size_t tries = 0;
        // Each try takes the next answer, so a case must list as many answers as the tries it
        // expects.
        Status result = retryWhileBusy([&] { return c.answers[tries++]; }, c.policy, time.clock(),
                                       time.sleeper());
        EXPECT_EQ(tries, c.tries) << c.label;
        // Turns success into an empty optional, so that one comparison covers both outcomes.
        EXPECT_EQ(result.ok() ? std::nullopt : std::optional(result.error().code()), c.result)
            << c.label;
    }
}

}  // namespace
}  // namespace launcher
