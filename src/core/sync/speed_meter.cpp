/*
 * Shows how far the shared byte counter moved between ticks, on the caller's thread, until the
 * event is set.
 */
#include "core/sync/speed_meter.h"

#include "core/texts/status_line.h"

namespace launcher {

void speedMeter(SyncView& view, const ByteCounter& downloaded, const OneShotEvent& doneSpeed,
                std::chrono::steady_clock::duration period) {
    using Clock = std::chrono::steady_clock;
    std::int64_t prevTotal = 0;
    Clock::time_point nextTick = Clock::now() + period;
    while (!doneSpeed.waitUntil(nextTick)) {
        std::int64_t currentTotal = downloaded.load();
        std::int64_t delta = currentTotal - prevTotal;
        view.setSpeedText(status_line::speed(delta));
        prevTotal = currentTotal;
        // One tick for however much time was missed, then back on the period.
        nextTick += period;
        Clock::time_point now = Clock::now();
        // A tick due at 10 s that ends at 13.5 s makes the next due at 13.5 s, not 11 s.
        if (nextTick < now) nextTick = now;
    }
}

}  // namespace launcher
