#include "core/sync/speed_meter.h"

#include <string>

#include "core/texts/status_line.h"

namespace launcher {

void speedMeter(SyncView& view, const ByteCounter& downloaded, const OneShotEvent& doneSpeed,
                std::chrono::steady_clock::duration period, const std::atomic<bool>* idle) {
    using Clock = std::chrono::steady_clock;
    std::int64_t prevTotal = 0;
    std::string shown;
    Clock::time_point nextTick = Clock::now() + period;
    while (!doneSpeed.waitUntil(nextTick)) {
        std::int64_t currentTotal = downloaded.load();
        std::int64_t delta = currentTotal - prevTotal;
        bool quiet = idle != nullptr && idle->load();
        // A clear label is said once, not every second.
        if (!quiet || !shown.empty()) {
            shown = quiet ? std::string() : status_line::speed(delta);
            view.setSpeedText(shown);
        }
        prevTotal = currentTotal;
        // One tick for however much time was missed, then back on the period.
        nextTick += period;
        Clock::time_point now = Clock::now();
        if (nextTick < now) nextTick = now;
    }
}

}  // namespace launcher
