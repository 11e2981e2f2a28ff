#include "core/sync/time_left.h"

#include <algorithm>
#include <cmath>

namespace launcher {

namespace {

using namespace std::chrono_literals;

constexpr auto kWindow = 10s;    // the speed is the average over this long
constexpr auto kFirstSeen = 3s;  // no figure before this much was seen
constexpr auto kStillFor = 2s;   // no byte for this long: no figure

}  // namespace

void TimeLeft::pause(Clock::time_point now) {
    if (!pausedAt_) pausedAt_ = now;
}

void TimeLeft::sample(Clock::time_point now, std::uint64_t done) {
    if (pausedAt_) {
        // What was seen before the pause moves up to now, as if the pause never was.
        Clock::duration paused = now - *pausedAt_;
        for (Sample& s : samples_) s.at += paused;
        pausedAt_.reset();
    }
    if (!samples_.empty() && done < samples_.back().done) samples_.clear();
    samples_.push_back({now, done});
    while (samples_.size() > 2 && now - samples_[1].at >= kWindow) samples_.pop_front();
}

std::optional<std::chrono::seconds> TimeLeft::estimate(std::uint64_t left) const {
    if (samples_.size() < 2 || left == 0) return std::nullopt;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    // Only while bytes flow: nothing came over the last seconds, no end can be promised.
    auto recent = std::find_if(samples_.rbegin(), samples_.rend(),
                               [&](const Sample& s) { return last.at - s.at >= kStillFor; });
    if (recent != samples_.rend() && recent->done == last.done) return std::nullopt;
    auto span = std::chrono::duration<double>(last.at - first.at).count();
    if (span < std::chrono::duration<double>(kFirstSeen).count() || last.done <= first.done)
        return std::nullopt;
    double perSecond = static_cast<double>(last.done - first.done) / span;
    double seconds = static_cast<double>(left) / perSecond;
    if (seconds > 24 * 3600.0) return std::nullopt;
    return std::chrono::seconds(std::llround(seconds));
}

}  // namespace launcher
