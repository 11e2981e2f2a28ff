/*
 * Ends the whole process when one test outlives its limit. The gtest listener reports the start
 * and end of each test to the Watchdog, which keeps the name, step and deadline under one mutex; a
 * detached thread sleeps until the deadline or the next change. A call to step() before
 * watchTests() does nothing.
 */
#include "support/test_watchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace launcher::test {

namespace {

// Never destroyed: its thread waits on it until the process ends.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : limit_(limit) {
        // Started in the constructor's body, when the members the thread uses are all initialised.
        std::thread([this] { watch(); }).detach();
    }

    void OnTestStart(const ::testing::TestInfo& info) {
        std::lock_guard lock(mutex_);
        test_ = std::string(info.test_suite_name()) + "." + info.name();
        step_ = "start";
        deadline_ = std::chrono::steady_clock::now() + limit_;
        ++generation_;
        changed_.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) {
        std::lock_guard lock(mutex_);
        // An empty name sends the thread back to a wait without a deadline, so time between tests
        // is not counted.
        test_.clear();
        ++generation_;
        changed_.notify_all();
    }
    void setStep(const std::string& where) {
        std::lock_guard lock(mutex_);
        // The deadline stays as it was: with a limit of 60 s, a step named at 50 s leaves 10 s.
        step_ = where;
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (test_.empty()) {
                changed_.wait(lock);
                continue;
            }
            // A counter rather than the name shows a change: if one test ends and the next starts
            // before this thread wakes, it has gone from 1 to 3, even when the same test is
            // repeated.
            std::uint64_t seen = generation_;
            if (changed_.wait_until(lock, deadline_, [&] { return generation_ != seen; })) continue;
            std::fprintf(stderr, "watchdog: %s still running after %lld s, at step: %s\n",
                         test_.c_str(), static_cast<long long>(limit_.count()), step_.c_str());
            // _Exit runs no destructors and need not flush stdio, so both streams are flushed by
            // hand first.
            std::fflush(stderr);
            std::fflush(stdout);
            std::_Exit(3);
        }
    }

    const std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string test_;  // guarded by mutex_, as the rest
    std::string step_;
    std::chrono::steady_clock::time_point deadline_;
    std::uint64_t generation_ = 0;
};

// Tells the watchdog of each test; gtest owns (and at the end deletes) this one.
class Listener : public ::testing::EmptyTestEventListener {
public:
    explicit Listener(Watchdog& dog) : dog_(dog) {}
    void OnTestStart(const ::testing::TestInfo& info) override { dog_.OnTestStart(info); }
    void OnTestEnd(const ::testing::TestInfo& info) override { dog_.OnTestEnd(info); }

private:
    Watchdog& dog_;
};

Watchdog* watchdog = nullptr;  // set once, before the tests run

}  // namespace

void watchTests(std::chrono::seconds limit) {
    watchdog = new Watchdog(limit);
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener(*watchdog));
}

void step(const std::string& where) {
    if (watchdog != nullptr) watchdog->setStep(where);
}

}  // namespace launcher::test
