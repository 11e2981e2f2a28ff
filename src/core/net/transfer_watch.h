#pragma once

// Reasons to give a transfer up before the stall limit does: an origin that takes the
// request and never answers, or one that sends far slower than another would. Only worth
// it where another origin can take the request over; the last one is waited for.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "platform/error.h"

namespace launcher {

// Asked on the transfer's thread about once a second, and as bytes arrive.
class TransferWatch {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~TransferWatch() = default;
    // A request (or its repetition) begins.
    virtual void begin() {}
    // `answered`: the answer's head arrived; `bodyBytes`: the body bytes so far. An error
    // ends the transfer with it.
    virtual std::optional<Error> check(Clock::time_point now, bool answered,
                                       std::uint64_t bodyBytes) = 0;
};

// Gives a transfer up when its answer's head has not come within `answerWithin` of the
// first check (zero: no limit), or when, over the last `window`, its body came slower than
// `floor()` bytes a second (none or 0: no floor). Both end in Stalled, as a silent origin
// does.
class PaceWatch : public TransferWatch {
public:
    PaceWatch(std::chrono::milliseconds answerWithin, std::chrono::milliseconds window,
              std::function<std::uint64_t()> floor = nullptr)
        : answerWithin_(answerWithin), window_(window), floor_(std::move(floor)) {}

    void begin() override;
    std::optional<Error> check(Clock::time_point now, bool answered,
                               std::uint64_t bodyBytes) override;

private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t bytes;
    };
    const std::chrono::milliseconds answerWithin_;
    const std::chrono::milliseconds window_;
    std::function<std::uint64_t()> floor_;
    std::optional<Clock::time_point> started_;  // the first check
    std::deque<Sample> samples_;                // since the answer, over the last window
};

}  // namespace launcher
