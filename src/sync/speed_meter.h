#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/one_shot_event.h"
#include "shell/launcher_view.h"

namespace launcher {

// "%d B/s", "%.2f KB/s", "%.2f MB/s" or "%.2f GB/s" in powers of 1,024, whatever the
// user's locale.
std::string formatSpeed(std::int64_t bytesPerSec);

// Once a second shows "Общая скорость: " and the bytes counted in totalDownloaded since
// the previous tick; when `doneSpeed` is set, clears the label and enables Play as one
// step and returns. Late ticks do not pile up.
void speedMeter(LauncherView& view, const OneShotEvent& doneSpeed,
                std::chrono::steady_clock::duration period = std::chrono::seconds(1));

}  // namespace launcher
