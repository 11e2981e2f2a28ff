#pragma once

// A mutex the thread-safety analysis knows, and the scoped lock that holds it. Waiting on a
// condition variable goes through the lock, which gives the mutex up meanwhile and holds
// it again on return; a predicate that reads guarded fields says so with REQUIRES.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <utility>

#include "platform/stop_poll.h"
#include "platform/thread_annotations.h"

namespace launcher {

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

private:
    friend class MutexLock;
    std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~MutexLock() RELEASE() = default;
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Gives the mutex up for a while (a slow step that needs no guarded field), and takes
    // it again.
    void unlock() RELEASE() { lock_.unlock(); }
    void lock() ACQUIRE() { lock_.lock(); }

    // Waits on a condition variable, as its wait, wait_for and wait_until do with this
    // lock.
    template <class Changed, class... Args>
    decltype(auto) wait(Changed& changed, Args&&... args) {
        return changed.wait(lock_, std::forward<Args>(args)...);
    }
    template <class Changed, class... Args>
    decltype(auto) waitFor(Changed& changed, Args&&... args) {
        return changed.wait_for(lock_, std::forward<Args>(args)...);
    }
    template <class Changed, class... Args>
    decltype(auto) waitUntil(Changed& changed, Args&&... args) {
        return changed.wait_until(lock_, std::forward<Args>(args)...);
    }
    // Waits on `changed` until `done()`, a stop or `deadline`, whichever comes first; the
    // caller looks again at what ended it. The stop is looked for (stop_poll.h).
    template <class Changed, class Done>
    void waitUnlessStopped(Changed& changed, const std::stop_token& stop,
                           std::chrono::steady_clock::time_point deadline, Done done) {
        while (!stop.stop_requested()) {
            auto until = std::min(deadline, std::chrono::steady_clock::now() + kStopPoll);
            if (changed.wait_until(lock_, until, done) || until == deadline) return;
        }
    }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace launcher
