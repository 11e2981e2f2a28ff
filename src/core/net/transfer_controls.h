#pragma once

// The player's say over every transfer of the process: one speed cap for all of them at
// once (the five downloads, the streams of a shared connection, patches, the self-update),
// and pause. The cap is a token bucket that every receiver asks before it takes a piece.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/mutex.h"

namespace launcher {

class TransferControls {
public:
    using Clock = std::chrono::steady_clock;

    // The clock is the real one unless a test gives its own.
    explicit TransferControls(std::function<Clock::time_point()> now = nullptr);

    // Bytes a second for all transfers together; 0: no cap. Takes effect at the next piece.
    void setSpeedLimit(std::uint64_t bytesPerSecond) EXCLUDES(mutex_);
    std::uint64_t speedLimit() const EXCLUDES(mutex_);

    // While paused no transfer takes a byte: each ends (Paused), keeping what it wrote.
    void pause() EXCLUDES(mutex_);
    void resume() EXCLUDES(mutex_);
    bool paused() const EXCLUDES(mutex_);
    // Waits until not paused or `limit` passed; true when not paused.
    bool waitWhilePaused(std::chrono::milliseconds limit) const EXCLUDES(mutex_);

    // Whether `bytes` may be taken now (then counted against the cap); else when to ask
    // again, never later than kAskAgainWithin, so that a cap raised meanwhile holds at once.
    // A piece larger than what is left is let through once the allowance is above zero
    // and borrowed from the next, so the average holds whatever the piece sizes.
    std::optional<Clock::time_point> admit(std::size_t bytes) EXCLUDES(mutex_);
    static constexpr std::chrono::milliseconds kAskAgainWithin{200};
    // A held transfer sleeps about this long (longer for a piece worth more): under Wine a
    // wake costs a round trip to its server, and at 20 a second a cap costs no more CPU a
    // byte than no cap (scripts/bench-wine-cap).
    static constexpr std::chrono::milliseconds kWakeStep{50};

    // What may arrive at once after a while without any: a quarter second's worth, at
    // least one network read.
    static std::uint64_t burstOf(std::uint64_t bytesPerSecond);

private:
    void refill(Clock::time_point now) REQUIRES(mutex_);

    std::function<Clock::time_point()> now_;
    mutable Mutex mutex_;
    mutable std::condition_variable resumed_;
    std::uint64_t rate_ GUARDED_BY(mutex_) = 0;
    double allowance_ GUARDED_BY(mutex_) = 0;  // bytes that may arrive now; below zero: borrowed
    // None before the first piece: a full burst.
    std::optional<Clock::time_point> refilled_ GUARDED_BY(mutex_);
    bool paused_ GUARDED_BY(mutex_) = false;
};

}  // namespace launcher
