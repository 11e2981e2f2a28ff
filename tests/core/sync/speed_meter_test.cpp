/*
 * Runs the speed meter against a recording view, first with its done event already set, then on
 * its own thread while the test adds to the byte counter.
 */
#include "core/sync/speed_meter.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/recording_view.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

TEST(SpeedMeter, DoneBeforeTheFirstTickShowsNoSpeed) {
    test::RecordingView view;
    OneShotEvent done;
    ByteCounter downloaded{0};
    done.set();
    speedMeter(view, downloaded, done, 1s);
    EXPECT_TRUE(view.speedTexts.empty());
    EXPECT_EQ(view.finished, 0) << "Play is the update worker's to enable";
}

TEST(SpeedMeter, ShowsBytesOfEachIntervalThenClears) {
    test::RecordingView view;
    OneShotEvent done;
    ByteCounter downloaded{0};
    std::thread meter([&] { speedMeter(view, downloaded, done, 100ms); });
    // Bytes added before this first text could land in it, and it must read 0 B/s.
    ASSERT_TRUE(view.waitUntil([](auto& v) { return v.speedTexts.size() >= 1; }));
    // The count is not scaled by the interval: 2048 bytes within 100 ms show as 2.00 KB/s.
    downloaded += 2048;
    ASSERT_TRUE(view.waitUntil([](auto& v) {
        return std::find(v.speedTexts.begin(), v.speedTexts.end(), "Общая скорость: 2.00 KB/s") !=
               v.speedTexts.end();
    }));
    done.set();
    meter.join();
    EXPECT_EQ(view.speedTexts.front(), "Общая скорость: 0 B/s");
}

}  // namespace
}  // namespace launcher
