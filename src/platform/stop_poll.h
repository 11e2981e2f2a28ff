#pragma once

// How often a thread that waits asks its stop token whether to stop.
//
// Stops are looked for, never delivered by std::stop_callback (which condition_variable_any's
// stop-token waits use too): a callback that a stop ran on another thread is waited for, as
// its owner destroys it, on a semaphore whose wake-up libstdc++'s fallback wait can miss for
// ever (its notify does not take the waiter's lock). The Windows build has that wait: the
// thread that was told to stop hung, and whoever joined it with it.

#include <chrono>

namespace launcher {

inline constexpr std::chrono::milliseconds kStopPoll{50};

}  // namespace launcher
