#pragma once

#include <chrono>
#include <stop_token>

namespace launcher {

// Sleeps for `duration`, or less when `stop` is asked for meanwhile (seen within
// kStopPoll). True when it was.
bool sleepUnlessStopped(std::chrono::steady_clock::duration duration, const std::stop_token& stop);

}  // namespace launcher
