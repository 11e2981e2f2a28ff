#include "platform/stoppable_sleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

namespace launcher {
namespace {

using namespace std::chrono_literals;

TEST(StoppableSleep, ItSleepsItsTimeUnlessAStopCameBefore) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sleepUnlessStopped(100ms, std::stop_token{}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(sleepUnlessStopped(std::chrono::hours(1), stopped.get_token()));
}

// A thread that sleeps is stopped and joined, as a window that closes does with its
// workers: each stop must end the sleep, wherever it meets the sleeper. (A stop that
// woke the sleeper through a stop callback could leave it waiting for ever for the
// callback's end under Windows, where libstdc++ can miss that wake-up.)
TEST(StoppableSleep, EveryStopFromAnotherThreadEndsTheSleep) {
    // Each sleeper is stopped, then joined, as its jthread ends at the loop's brace.
    for (int i = 0; i < 300; ++i) {
        std::jthread sleeper([](const std::stop_token& stop) {
            EXPECT_TRUE(sleepUnlessStopped(std::chrono::hours(1), stop));
        });
        if (i % 2 == 1) std::this_thread::yield();  // the stop before or after the sleep begins
    }
}

}  // namespace
}  // namespace launcher
