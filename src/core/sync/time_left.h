#pragma once

// How long the rest of a download will take, from the bytes done over the last seconds:
// an average that follows a change of speed within seconds, says nothing before it has
// seen enough, and never gives a negative or absurd figure.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace launcher {

class TimeLeft {
public:
    using Clock = std::chrono::steady_clock;

    // Bytes done so far, as seen at `now`.
    void sample(Clock::time_point now, std::uint64_t done);
    // The player paused at `now` (again and again while the pause lasts): the time until
    // the next sample counts for nothing, so a resumed download is not judged slow.
    void pause(Clock::time_point now);
    // The time the remaining `left` bytes take at the recent speed; none in the first
    // seconds, once nothing moved for two seconds, with nothing left, or beyond a day.
    std::optional<std::chrono::seconds> estimate(std::uint64_t left) const;

private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t done;
    };
    std::deque<Sample> samples_;
    std::optional<Clock::time_point> pausedAt_;
};

}  // namespace launcher
