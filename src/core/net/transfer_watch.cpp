#include "core/net/transfer_watch.h"

#include <string>

#include "core/texts/error_text.h"

namespace launcher {

void PaceWatch::begin() {
    started_.reset();
    samples_.clear();
}

std::optional<Error> PaceWatch::check(Clock::time_point now, bool answered,
                                      std::uint64_t bodyBytes) {
    if (!started_) started_ = now;
    if (!answered) {
        if (answerWithin_.count() == 0 || now - *started_ < answerWithin_) return std::nullopt;
        return Error(ErrorCode::Stalled, error_text::noAnswerWithin(answerWithin_));
    }
    // A few samples a second are enough to judge a window of seconds.
    if (samples_.empty() || now - samples_.back().at >= std::chrono::milliseconds(100))
        samples_.push_back({now, bodyBytes});
    // Keep the newest sample at least a window old as the start of the measure.
    while (samples_.size() > 2 && now - samples_[1].at >= window_) samples_.pop_front();
    const Sample& first = samples_.front();
    auto span = now - first.at;
    std::uint64_t floor = floor_ ? floor_() : 0;
    if (floor == 0 || span < window_) return std::nullopt;
    double seconds = std::chrono::duration<double>(span).count();
    double perSecond = static_cast<double>(bodyBytes - first.bytes) / seconds;
    if (perSecond >= static_cast<double>(floor)) return std::nullopt;
    return Error(ErrorCode::Stalled, error_text::tooSlow(static_cast<std::uint64_t>(perSecond)));
}

}  // namespace launcher
