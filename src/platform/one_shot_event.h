#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace launcher {

// An event that is set once and stays set.
class OneShotEvent {
public:
    void set() {
        {
            std::lock_guard lock(m_);
            set_ = true;
        }
        cv_.notify_all();
    }

    // True when the event is set by `deadline`.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const {
        std::unique_lock lock(m_);
        return cv_.wait_until(lock, deadline, [this] { return set_; });
    }

private:
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    bool set_ = false;
};

}  // namespace launcher
