/*
 * Sleeps in slices of at most kStopPoll, so 120 ms goes as about 50, 50 and 20. The token is
 * looked at before the clock, so a stop during the last slice still returns true.
 */
#include "platform/stoppable_sleep.h"

#include <algorithm>
#include <thread>

#include "platform/stop_poll.h"

namespace launcher {

bool sleepUnlessStopped(std::chrono::steady_clock::duration duration, const std::stop_token& stop) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(deadline - now, kStopPoll));
    }
    return true;
}

}  // namespace launcher
