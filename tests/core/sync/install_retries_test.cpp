// Files whose place another program holds wait on a thread of their own: each is put in
// place when it is free, or given up on after the policy's time, and the wait for all
// of them ends only then.
#include "core/sync/install_retries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "support/error_printer.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

TEST(InstallRetries, EachWaitingInstallEndsOnceEitherWay) {
    const RetryPolicy quick{.pauses = {.first = 1ms, .longest = 5ms}, .giveUpAfter = 200ms};
    struct Case {
        const char* name;
        int busyTries;  // tries that still find the place held; -1: held for good
    };
    const Case cases[] = {{"free at the next try", 0}, {"free later", 5}, {"held for good", -1}};
    std::mutex mutex;
    std::map<std::string, Status> outcomes;
    std::map<std::string, int> doneCalls, givenUp;
    {
        InstallRetries retries(quick);
        for (const Case& c : cases) {
            auto tries = std::make_shared<std::atomic<int>>(0);
            retries.add({.attempt = [c, tries]() -> Status {
                             if (c.busyTries < 0 || (*tries)++ < c.busyTries)
                                 return Error(ErrorCode::Busy, "held");
                             return Status::Ok();
                         },
                         .giveUp =
                             [&, c] {
                                 std::lock_guard lock(mutex);
                                 ++givenUp[c.name];
                             },
                         .done =
                             [&, c](Status result) {
                                 std::lock_guard lock(mutex);
                                 outcomes[c.name] = result;
                                 ++doneCalls[c.name];
                             }});
        }
        retries.waitAll({});
        std::lock_guard lock(mutex);
        EXPECT_EQ(outcomes.size(), 3u) << "waitAll returns only when all have ended";
    }
    EXPECT_EQ(outcomes["free at the next try"], Status::Ok());
    EXPECT_EQ(outcomes["free later"], Status::Ok());
    ASSERT_FALSE(outcomes["held for good"].ok());
    EXPECT_EQ(outcomes["held for good"].error().code(), ErrorCode::Busy);
    for (const Case& c : cases) EXPECT_EQ(doneCalls[c.name], 1) << c.name;
    EXPECT_EQ(givenUp, (std::map<std::string, int>{{"held for good", 1}}));
}

// A place held for an hour does not hold up a sync that is stopped.
TEST(InstallRetries, TheWaitForAllEndsWithTheStop) {
    InstallRetries retries({.pauses = {.first = 1s, .longest = 1s}, .giveUpAfter = 1h});
    retries.add({.attempt = []() -> Status { return Error(ErrorCode::Busy, "held"); },
                 .giveUp = [] {},
                 .done = [](Status) {}});
    std::stop_source stop;
    std::thread stopper([&] { stop.request_stop(); });
    retries.waitAll(stop.get_token());  // returns: the test would hang for an hour otherwise
    stopper.join();
}

}  // namespace
}  // namespace launcher
