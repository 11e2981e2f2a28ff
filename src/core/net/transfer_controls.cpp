#include "core/net/transfer_controls.h"

#include <algorithm>

namespace launcher {

TransferControls::TransferControls(std::function<Clock::time_point()> now)
    : now_(now ? std::move(now) : std::function<Clock::time_point()>(Clock::now)) {}

std::uint64_t TransferControls::burstOf(std::uint64_t bytesPerSecond) {
    // The floor decides below 128 KiB a second; at 1,000,000 bytes a second the burst is 250,000.
    return std::max<std::uint64_t>(bytesPerSecond / 4, std::uint64_t{32} * 1024);
}

void TransferControls::setSpeedLimit(std::uint64_t bytesPerSecond) {
    MutexLock lock(mutex_);
    // Credits the time already passed at the old rate, since the next refill would otherwise count
    // it at the new one.
    refill(now_());
    rate_ = bytesPerSecond;
    // Going from 1 MiB to 256 KiB a second leaves at most 64 KiB; borrowed bytes stay owed.
    allowance_ = std::min(allowance_, static_cast<double>(burstOf(rate_)));
}

std::uint64_t TransferControls::speedLimit() const {
    MutexLock lock(mutex_);
    return rate_;
}

void TransferControls::pause() {
    MutexLock lock(mutex_);
    paused_ = true;
}

void TransferControls::resume() {
    {
        MutexLock lock(mutex_);
        paused_ = false;
    }
    resumed_.notify_all();
}

bool TransferControls::paused() const {
    MutexLock lock(mutex_);
    return paused_;
}

bool TransferControls::waitWhilePaused(std::chrono::milliseconds limit) const {
    MutexLock lock(mutex_);
    return lock.waitFor(resumed_, limit, [this]() REQUIRES(mutex_) { return !paused_; });
}

void TransferControls::refill(Clock::time_point now) {
    const double burst = static_cast<double>(burstOf(rate_));
    if (!refilled_) {
        allowance_ = burst;
    } else if (now > *refilled_) {
        double seconds = std::chrono::duration<double>(now - *refilled_).count();
        allowance_ = std::min(allowance_ + seconds * static_cast<double>(rate_), burst);
    }
    refilled_ = now;
}

std::optional<TransferControls::Clock::time_point> TransferControls::admit(std::size_t bytes) {
    MutexLock lock(mutex_);
    if (rate_ == 0) return std::nullopt;
    Clock::time_point now = now_();
    refill(now);
    if (allowance_ > 0) {
        allowance_ -= static_cast<double>(bytes);
        return std::nullopt;
    }
    // Until the allowance holds a few pieces again, or sooner: the player may raise the
    // cap. Waking for every piece would cost more than the transfer at a high cap (each
    // sleep of a millisecond or less is a system call, and under Wine a round trip to its
    // server): a wait lasts a kWakeStep at least, as the cap is an average anyway.
    const double rate = static_cast<double>(rate_);
    const double step = rate * std::chrono::duration<double>(kWakeStep).count();
    const double wanted =
        std::min(std::max(step, static_cast<double>(bytes)), static_cast<double>(burstOf(rate_)));
    double seconds = (wanted - allowance_) / rate;
    auto refilled =
        now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    return std::min(refilled, now + kAskAgainWithin);
}

}  // namespace launcher
