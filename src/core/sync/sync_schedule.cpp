#include "core/sync/sync_schedule.h"

#include <algorithm>
#include <random>

namespace launcher {

bool passes(Cause cause) {
    switch (cause) {
        case Cause::Denied:
        case Cause::NotOnServer:
        case Cause::Refused:
        case Cause::Corrupt:
        case Cause::Unsafe:
            return false;
        default:
            return true;
    }
}

bool stopsEveryDownload(Cause cause) {
    return cause == Cause::NoConnection || cause == Cause::ServerFailing;
}

Cause causeOf(const Error& err, bool mismatchBefore) {
    switch (err.code()) {
        case ErrorCode::Network:
        case ErrorCode::Stalled:
            return Cause::NoConnection;
        case ErrorCode::ServerError:
            return Cause::ServerFailing;
        case ErrorCode::DiskFull:
            return Cause::DiskFull;
        case ErrorCode::Busy:
            return Cause::Busy;
        case ErrorCode::NotFound:
            return Cause::Vanished;
        case ErrorCode::AccessDenied:
            return Cause::Denied;
        case ErrorCode::NotOnServer:
            return Cause::NotOnServer;
        case ErrorCode::Refused:
            return Cause::Refused;
        case ErrorCode::Unsafe:
            return Cause::Unsafe;
        case ErrorCode::DigestMismatch:
            // The first may come from a partial file gone bad; the next is fetched whole.
            return mismatchBefore ? Cause::Corrupt : Cause::Other;
        default:
            return Cause::Other;
    }
}

namespace {

std::function<double()> realRandom() {
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    auto mutex = std::make_shared<std::mutex>();
    return [engine, mutex] {
        std::lock_guard lock(*mutex);
        return std::uniform_real_distribution<double>(0.0, 1.0)(*engine);
    };
}

}  // namespace

SyncSchedule::SyncSchedule(std::size_t entries, Backoff backoff, std::function<double()> random,
                           std::function<Clock::time_point()> now)
    : backoff_(backoff),
      random_(random ? std::move(random) : realRandom()),
      now_(now ? std::move(now) : std::function<Clock::time_point()>(Clock::now)),
      entries_(entries) {
    for (std::size_t i = 0; i < entries; ++i) ready_.push_back(i);
}

std::chrono::milliseconds SyncSchedule::pauseAfter(int failures) {
    return backoff_.pause(failures, random_());
}

std::optional<SyncSchedule::Clock::time_point> SyncSchedule::wakeWaiting(Clock::time_point now) {
    std::optional<Clock::time_point> earliest;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.state != State::Waiting) continue;
        if (e.due <= now) {
            e.state = State::Ready;
            ready_.push_front(i);  // its partial file is continued first
        } else if (!earliest || e.due < *earliest) {
            earliest = e.due;
        }
    }
    return earliest;
}

std::optional<std::size_t> SyncSchedule::takeDue(Clock::time_point now,
                                                 std::optional<Clock::time_point>& wake) {
    wake = wakeWaiting(now);
    if (ready_.empty()) return std::nullopt;
    if (now < pausedUntil_) {
        wake = wake ? std::min(*wake, pausedUntil_) : pausedUntil_;
        return std::nullopt;
    }
    std::size_t entry = ready_.front();
    ready_.pop_front();
    entries_[entry].state = State::InWork;
    return entry;
}

std::optional<std::size_t> SyncSchedule::tryNext() {
    std::lock_guard lock(mutex_);
    std::optional<Clock::time_point> wake;
    return takeDue(now_(), wake);
}

std::optional<std::size_t> SyncSchedule::next(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested() && inLine_ < entries_.size()) {
        Clock::time_point now = now_();
        std::optional<Clock::time_point> wake;
        if (std::optional<std::size_t> entry = takeDue(now, wake)) return entry;
        std::uint64_t seen = generation_;
        auto changed = [&] { return generation_ != seen; };
        if (wake) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*wake - now);
            changed_.wait_for(lock, stop, std::max(left, std::chrono::milliseconds(1)), changed);
        } else {
            changed_.wait(lock, stop, changed);
        }
    }
    return std::nullopt;
}

void SyncSchedule::inLine(std::size_t entry) {
    {
        std::lock_guard lock(mutex_);
        Entry& e = entries_[entry];
        if (e.state != State::InLine) ++inLine_;
        e = Entry{.state = State::InLine};
        serverFailures_ = 0;  // the server answers
        ++generation_;
    }
    changed_.notify_all();
}

void SyncSchedule::failed(std::size_t entry, const Error& err) {
    {
        std::lock_guard lock(mutex_);
        Entry& e = entries_[entry];
        if (e.state == State::InLine) --inLine_;
        e.cause = causeOf(err, e.mismatchBefore);
        e.mismatchBefore = err.code() == ErrorCode::DigestMismatch;
        Clock::time_point now = now_();
        if (!passes(e.cause)) {
            e.state = State::GivenUp;
        } else if (stopsEveryDownload(e.cause)) {
            // Tried again first once the pause ends. The attempts that were under way when
            // the first failure came fail alike and do not lengthen the pause.
            if (now >= pausedUntil_) {
                pausedUntil_ = now + pauseAfter(++serverFailures_);
                pauseCause_ = e.cause;
            }
            e.state = State::Ready;
            ready_.push_front(entry);
        } else {
            e.state = State::Waiting;
            e.due = now + pauseAfter(++e.failures);
        }
        ++generation_;
    }
    changed_.notify_all();
}

void SyncSchedule::waitingForPlace(std::size_t entry) {
    {
        std::lock_guard lock(mutex_);
        entries_[entry].state = State::Placing;
        entries_[entry].cause = Cause::Busy;
        ++generation_;
    }
    changed_.notify_all();
}

void SyncSchedule::reopen(std::size_t entry) {
    {
        std::lock_guard lock(mutex_);
        Entry& e = entries_[entry];
        if (e.state != State::InLine) return;
        --inLine_;
        e = Entry{.state = State::Ready, .cause = Cause::Vanished};
        ready_.push_back(entry);
        ++generation_;
    }
    changed_.notify_all();
}

void SyncSchedule::retryGivenUp() {
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            Entry& e = entries_[i];
            if (e.state != State::GivenUp) continue;
            e.state = State::Ready;
            e.failures = 0;
            ready_.push_back(i);
        }
        pausedUntil_ = Clock::time_point{};
        serverFailures_ = 0;
        ++generation_;
    }
    changed_.notify_all();
}

SyncSchedule::Snapshot SyncSchedule::snapshot() const {
    std::lock_guard lock(mutex_);
    Snapshot s;
    s.inLine = inLine_;
    s.allInLine = inLine_ == entries_.size();
    if (pausedUntil_ > now_()) {
        s.pausedUntil = pausedUntil_;
        s.pauseCause = pauseCause_;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.state == State::GivenUp)
            s.troubles.push_back({i, e.cause, true, std::nullopt});
        else if (e.state == State::Waiting)
            s.troubles.push_back({i, e.cause, false, e.due});
        else if (e.state == State::Placing)
            s.troubles.push_back({i, e.cause, false, std::nullopt});
    }
    return s;
}

}  // namespace launcher
