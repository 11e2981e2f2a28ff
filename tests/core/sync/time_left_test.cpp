#include "core/sync/time_left.h"

#include <gtest/gtest.h>

#include <chrono>

namespace launcher {
namespace {

TEST(TimeLeft, AnAverageOfTheLastSecondsShownOnlyOnceItMeansSomething) {
    using namespace std::chrono_literals;
    const TimeLeft::Clock::time_point start{};
    constexpr std::uint64_t kMiB = 1024 * 1024;
    TimeLeft left;
    left.sample(start, 0);
    left.sample(start + 2s, 2 * kMiB);
    EXPECT_EQ(left.estimate(10 * kMiB), std::nullopt) << "too early to say";
    left.sample(start + 4s, 4 * kMiB);
    EXPECT_EQ(left.estimate(10 * kMiB), std::chrono::seconds(10));
    // The link slows to a quarter: within the window of 10 s the figure follows.
    for (int s = 5; s <= 20; ++s)
        left.sample(start + std::chrono::seconds(s), 4 * kMiB + (s - 4) * kMiB / 4);
    EXPECT_EQ(left.estimate(10 * kMiB), std::chrono::seconds(40));
    // Nothing moves: no figure rather than an absurd one.
    TimeLeft stalled;
    for (int s = 0; s <= 10; ++s) stalled.sample(start + std::chrono::seconds(s), kMiB);
    EXPECT_EQ(stalled.estimate(kMiB), std::nullopt);
    TimeLeft crawling;
    crawling.sample(start, 0);
    crawling.sample(start + 10s, 10);
    EXPECT_EQ(crawling.estimate(100 * kMiB), std::nullopt) << "beyond a day";
}

// Five minutes paused between two halves at 1 MiB/s: the figure after "Продолжить" is the
// speed's, at once, and not the paused minutes'.
TEST(TimeLeft, ThePausedTimeCountsForNothing) {
    using namespace std::chrono_literals;
    const TimeLeft::Clock::time_point start{};
    constexpr std::uint64_t kMiB = 1024 * 1024;
    TimeLeft left;
    for (int s = 0; s <= 6; ++s) left.sample(start + std::chrono::seconds(s), s * kMiB);
    for (int s = 7; s <= 306; ++s) left.pause(start + std::chrono::seconds(s));
    left.sample(start + 307s, 7 * kMiB);
    EXPECT_EQ(left.estimate(70 * kMiB), std::chrono::seconds(70));
    left.sample(start + 308s, 8 * kMiB);
    EXPECT_EQ(left.estimate(70 * kMiB), std::chrono::seconds(70));
}

}  // namespace
}  // namespace launcher
