#include "platform/stoppable_sleep.h"

#include <condition_variable>
#include <mutex>

namespace launcher {

bool sleepUnlessStopped(std::chrono::steady_clock::duration duration, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wakes;  // by the stop request only
    std::unique_lock lock(mutex);
    wakes.wait_for(lock, stop, duration, [] { return false; });
    return stop.stop_requested();
}

}  // namespace launcher
