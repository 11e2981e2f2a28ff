#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mutex.h"

namespace launcher {

// The server's time, learnt from the Date of its answers. Signed requests carry a time
// that the server accepts only within a few minutes of its own; a player's clock that is
// off by more (a common PC fault) would have every download refused. The last time
// learnt is kept against the monotonic clock, so a change of the system clock later on
// does not disturb it.
class ServerClock {
public:
    using SystemNow = std::function<std::int64_t()>;  // Unix seconds
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    // Closer than this, the player's own clock is used as it is.
    static constexpr std::int64_t kTolerance = 5;
    // A Date outside these is no clock at all (a server's battery gone, a broken proxy):
    // none can be earlier than this launcher, and none decades later.
    static constexpr std::int64_t kEarliestDate = 1796083200;  // 2026-12-01
    static constexpr std::int64_t kLatestDate = 3374006400;    // 2076-12-01

    // The real clocks unless a test gives its own.
    explicit ServerClock(SystemNow systemNow = nullptr, SteadyNow steadyNow = nullptr);

    // An answer's Date, in Unix seconds, taken as its head arrives. True the first time
    // it shows the player's clock off by more than the tolerance (for one line in the
    // log). A Date outside the sane range is ignored.
    bool learn(std::int64_t serverSeconds) EXCLUDES(mutex_);

    // The time to sign a request with: the server's when the two clocks differ by more
    // than the tolerance, the player's otherwise (and when nothing was learnt).
    std::int64_t signingTime() const EXCLUDES(mutex_);

    // The other clock's time, after a request signed at `signedAt` was refused: the
    // player's when that was the server's, the server's when that was the player's; none
    // when the two agree (within the tolerance), or nothing was learnt. A server whose
    // Date is off while its check of signatures keeps the true time then still accepts
    // a player whose clock is right.
    std::optional<std::int64_t> otherTime(std::int64_t signedAt) const EXCLUDES(mutex_);

    // The server's time minus the player's, in seconds, once an answer said it.
    std::optional<std::int64_t> offset() const EXCLUDES(mutex_);

private:
    SystemNow systemNow_;
    SteadyNow steadyNow_;
    mutable Mutex mutex_;
    // The last Date learnt and when, on the monotonic clock.
    std::optional<std::int64_t> serverAt_ GUARDED_BY(mutex_);
    std::chrono::steady_clock::time_point steadyAt_ GUARDED_BY(mutex_);
    bool skewLogged_ GUARDED_BY(mutex_) = false;
};

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") in Unix seconds; none when it is not one.
std::optional<std::int64_t> parseHttpDate(std::string_view text);
// Unix seconds as an HTTP date, whatever the locale.
std::string formatHttpDate(std::int64_t seconds);

}  // namespace launcher
