#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <stop_token>
#include <thread>

#include "platform/error.h"
#include "platform/mutex.h"
#include "platform/retry_policy.h"

namespace launcher {

// Installs whose target another program holds open (the running game, a virus scanner),
// each tried again under the policy on one thread of their own, so that the sync's five
// places go on with other files meanwhile.
class InstallRetries {
public:
    struct Job {
        std::function<Status()> attempt;   // one try; Busy: try again later
        std::function<void()> giveUp;      // after the last failed try
        std::function<void(Status)> done;  // the outcome, once
    };

    explicit InstallRetries(RetryPolicy policy = {}) : policy_(policy) {}
    ~InstallRetries();
    InstallRetries(const InstallRetries&) = delete;
    InstallRetries& operator=(const InstallRetries&) = delete;

    // Takes over a job whose first try found the target busy.
    void add(Job job);
    // Returns when every job added so far has ended, or once `stop` is asked for.
    void waitAll(const std::stop_token& stop);

private:
    using Clock = RetrySchedule::Clock;
    struct Waiting {
        Job job;
        RetrySchedule schedule;
        Clock::time_point next;
    };

    void run();
    // Tries the job once more; false while it waits on.
    bool tryAgain(Waiting& waiting);

    RetryPolicy policy_;
    Mutex mutex_;
    std::condition_variable changed_;
    // Added to by the download workers, tried by thread_.
    std::list<Waiting> waiting_ GUARDED_BY(mutex_);
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

}  // namespace launcher
