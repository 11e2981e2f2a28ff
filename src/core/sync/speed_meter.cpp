#include "core/sync/speed_meter.h"

#include <charconv>

namespace launcher {

namespace {

std::string twoDecimals(double value) {
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

}  // namespace

std::string formatSpeed(std::int64_t bytesPerSec) {
    constexpr std::int64_t kKiB = 1024;
    constexpr std::int64_t kMiB = kKiB * 1024;
    constexpr std::int64_t kGiB = kMiB * 1024;
    auto per = [&](std::int64_t unit) {
        return static_cast<double>(bytesPerSec) / static_cast<double>(unit);
    };
    if (bytesPerSec < kKiB) return std::to_string(bytesPerSec) + " B/s";
    if (bytesPerSec < kMiB) return twoDecimals(per(kKiB)) + " KB/s";
    if (bytesPerSec < kGiB) return twoDecimals(per(kMiB)) + " MB/s";
    return twoDecimals(per(kGiB)) + " GB/s";
}

void speedMeter(SyncView& view, const ByteCounter& downloaded, const OneShotEvent& doneSpeed,
                std::chrono::steady_clock::duration period) {
    using Clock = std::chrono::steady_clock;
    std::int64_t prevTotal = 0;
    Clock::time_point nextTick = Clock::now() + period;
    while (!doneSpeed.waitUntil(nextTick)) {
        std::int64_t currentTotal = downloaded.load();
        std::int64_t delta = currentTotal - prevTotal;
        view.setSpeedText("Общая скорость: " + formatSpeed(delta));
        prevTotal = currentTotal;
        // One tick for however much time was missed, then back on the period.
        nextTick += period;
        Clock::time_point now = Clock::now();
        if (nextTick < now) nextTick = now;
    }
}

}  // namespace launcher
