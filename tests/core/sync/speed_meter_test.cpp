/*
 * Runs speedMeter against a recording view and checks the texts it puts on the speed label. The
 * meter watches a shared byte counter at a given interval until the done event is set, and an
 * optional idle flag keeps the label clear. Where it runs on its own thread, done has to be set
 * before the join, or the join would not return.
 */
#include "core/sync/speed_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
    ASSERT_TRUE(view.waitUntil([](auto& v) { return v.speedTexts.size() >= 1; }));
    // Added only after the first text, so that one reads 0 B/s. The 2048 bytes then show as 2.00
    // KB/s (2048 / 1024): the interval's bytes, not scaled up from 100 ms to a second.
    downloaded += 2048;
    ASSERT_TRUE(view.waitUntil([](auto& v) {
        return std::find(v.speedTexts.begin(), v.speedTexts.end(), "Общая скорость: 2.00 KB/s") !=
               v.speedTexts.end();
    }));
    done.set();
    meter.join();
    EXPECT_EQ(view.speedTexts.front(), "Общая скорость: 0 B/s");
}

// A sync that waits for the player alone (every file left given up) moves nothing: the
// label is clear then, as at every other end, and comes back once bytes may flow again.
TEST(SpeedMeter, ClearWhileTheSyncWaitsForThePlayerAlone) {
    test::RecordingView view;
    OneShotEvent done;
    ByteCounter downloaded{0};
    std::atomic<bool> idle{true};
    std::thread meter([&] { speedMeter(view, downloaded, done, 50ms, &idle); });
    std::this_thread::sleep_for(300ms);  // several ticks
    idle = false;
    ASSERT_TRUE(view.waitUntil([](auto& v) { return !v.speedTexts.empty(); }));
    idle = true;
    ASSERT_TRUE(view.waitUntil([](auto& v) { return v.speedTexts.back().empty(); }));
    done.set();
    meter.join();
    std::lock_guard lock(view.mutex);
    EXPECT_EQ(view.speedTexts.front(), "Общая скорость: 0 B/s") << "nothing said while idle";
    // The one empty text comes from the return to idle; neither the idle ticks at the start nor
    // the end through done adds another.
    EXPECT_EQ(std::count(view.speedTexts.begin(), view.speedTexts.end(), ""), 1)
        << "the clear label said once";
}

}  // namespace
}  // namespace launcher
