/*
 * Checks that the pause doubles with each failure up to a minute, and that unit moves it up or
 * down.
 */
#include "platform/backoff.h"

#include <gtest/gtest.h>

#include <chrono>

namespace launcher {
namespace {

using namespace std::chrono_literals;

TEST(Backoff, DoublesFromTwoSecondsToAMinuteSpreadEitherWay) {
    const Backoff backoff;
    struct Case {
        int failures;
        double unit;
        std::chrono::milliseconds pause;
    };
    // The cap comes before the spread: nine failures stop at 60s, and unit 0.0 takes a fifth off,
    // leaving 48s.
    const Case cases[] = {
        {1, 0.5, 2s},   {2, 0.5, 4s},     {3, 0.5, 8s},     {6, 0.5, 60s},
        {40, 0.5, 60s}, {1, 0.0, 1600ms}, {1, 1.0, 2400ms}, {9, 0.0, 48s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backoff.pause(c.failures, c.unit), c.pause) << c.failures << " " << c.unit;
}

}  // namespace
}  // namespace launcher
