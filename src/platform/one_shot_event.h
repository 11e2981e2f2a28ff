#pragma once

#include <chrono>
#include <condition_variable>

#include "platform/mutex.h"

namespace launcher {

// An event that is set once and stays set.
class OneShotEvent {
public:
    void set() {
        {
            MutexLock lock(m_);
            set_ = true;
        }
        cv_.notify_all();
    }

    // True when the event is set by `deadline`.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const {
        MutexLock lock(m_);
        return lock.waitUntil(cv_, deadline, [this]() REQUIRES(m_) { return set_; });
    }

private:
    mutable Mutex m_;
    mutable std::condition_variable cv_;
    bool set_ GUARDED_BY(m_) = false;
};

}  // namespace launcher
