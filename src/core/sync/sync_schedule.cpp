#include "core/sync/sync_schedule.h"

#include <algorithm>
#include <random>

#include "core/net/answer.h"

namespace launcher {

namespace {

std::function<double()> realRandom() {
    // Asked by every download worker.
    struct Engine {
        Mutex mutex;
        std::mt19937_64 numbers GUARDED_BY(mutex){std::random_device{}()};
    };
    // Shared because std::function copies what it holds: copies of the function then draw from one
    // engine under one mutex.
    auto engine = std::make_shared<Engine>();
    return [engine] {
        MutexLock lock(engine->mutex);
        return std::uniform_real_distribution<double>(0.0, 1.0)(engine->numbers);
    };
}

}  // namespace

SyncSchedule::SyncSchedule(std::size_t entries, Backoff backoff, std::function<double()> random,
                           std::function<Clock::time_point()> now)
    : backoff_(backoff),
      random_(random ? std::move(random) : realRandom()),
      now_(now ? std::move(now) : std::function<Clock::time_point()>(Clock::now)),
      entries_(entries),
      sizes_(entries, 0) {
    for (std::size_t i = 0; i < entries; ++i) ready_.push_back(i);
}

// Belongs before the first entry is in line: inLineBytes_ is not worked out again here, so an
// entry counted at size 0 and later reopened at size 100 would take off 100 bytes that were never
// added.
void SyncSchedule::weigh(std::vector<std::uint64_t> sizes) {
    MutexLock lock(mutex_);
    sizes.resize(entries_.size(), 0);
    sizes_ = std::move(sizes);
}

std::chrono::milliseconds SyncSchedule::pauseAfter(int failures, const Error& err) {
    return backoff_.pauseHonouring(failures, random_(), answerDetailOf(err).retryAfter);
}

// Undoes what the old state contributed, then adds what the new one does, so moving an entry to
// the state it already has leaves the counts and sets as they were. Code that sets Entry::state
// directly would break that match.
void SyncSchedule::moveTo(std::size_t entry, State state) {
    Entry& e = entries_[entry];
    auto troubled = [](State s) {
        return s == State::Waiting || s == State::GivenUp || s == State::Placing;
    };
    if (e.state == State::InLine) {
        --inLine_;
        inLineBytes_ -= sizes_[entry];
    }
    if (troubled(e.state)) troubled_.erase(entry);
    if (e.state == State::Waiting) waiting_.erase(entry);
    if (e.state == State::InWork || e.state == State::Placing) inWork_.erase(entry);
    e.state = state;
    if (state == State::InLine) {
        ++inLine_;
        inLineBytes_ += sizes_[entry];
    }
    if (troubled(state)) troubled_.insert(entry);
    if (state == State::Waiting) waiting_.insert(entry);
    if (state == State::InWork || state == State::Placing) inWork_.insert(entry);
    // Going to the front also reverses a group: entries 3 and 7 made ready in that order are
    // handed out as 7, then 3.
    if (state == State::Ready) ready_.push_front(entry);  // its partial file goes on first
}

std::optional<SyncSchedule::Clock::time_point> SyncSchedule::wakeWaiting(Clock::time_point now) {
    std::optional<Clock::time_point> earliest;
    // Collected first and moved afterwards, since moveTo erases from waiting_, the very set this
    // loop walks.
    std::vector<std::size_t> due;
    for (std::size_t i : waiting_) {
        const Entry& e = entries_[i];
        if (e.due <= now)
            due.push_back(i);
        else if (!earliest || e.due < *earliest)
            earliest = e.due;
    }
    for (std::size_t i : due) moveTo(i, State::Ready);
    return earliest;
}

std::optional<std::size_t> SyncSchedule::takeDue(Clock::time_point now,
                                                 std::optional<Clock::time_point>& wake) {
    wake = wakeWaiting(now);
    // An entry found in line by the check before it was ever taken stays behind in the
    // queue: it is dropped here.
    while (!ready_.empty() && entries_[ready_.front()].state != State::Ready) ready_.pop_front();
    if (ready_.empty()) return std::nullopt;
    // The pause holds back entries that are ready, including those just woken. If a waiting entry
    // is due in 3 seconds and the pause ends in 5, the caller looks again after 3, finds the pause
    // still on and waits for the rest.
    if (now < pausedUntil_) {
        wake = wake ? std::min(*wake, pausedUntil_) : pausedUntil_;
        return std::nullopt;
    }
    std::size_t entry = ready_.front();
    ready_.pop_front();
    moveTo(entry, State::InWork);
    return entry;
}

std::optional<std::size_t> SyncSchedule::tryNext() {
    MutexLock lock(mutex_);
    std::optional<Clock::time_point> wake;
    return takeDue(now_(), wake);
}

void SyncSchedule::holdWhile(std::function<bool()> held) {
    held_ = std::move(held);
}

std::optional<std::size_t> SyncSchedule::next(const std::stop_token& stop) {
    MutexLock lock(mutex_);
    // Given-up entries keep the workers here: they are not in line, so the loop goes on until a
    // retry, another change or a stop.
    while (!stop.stop_requested() && inLine_ < entries_.size()) {
        // Asked with mutex_ held, so a slow answer would hold up every other call on the schedule.
        if (held_ && held_()) {
            // Nothing notifies when the hold ends, so it is polled; the predicate stays false to
            // sit out the full 200 ms unless a stop comes.
            lock.waitUnlessStopped(
                changed_, stop, std::chrono::steady_clock::now() + std::chrono::milliseconds(200),
                [] { return false; });
            continue;
        }
        Clock::time_point now = now_();
        std::optional<Clock::time_point> wake;
        if (std::optional<std::size_t> entry = takeDue(now, wake)) return entry;
        // Read under the same lock that the wait gives up, so a change made from then on is not
        // missed, and a wakeup without a change does not end the wait.
        std::uint64_t seen = generation_;
        auto changed = [&]() REQUIRES(mutex_) { return generation_ != seen; };
        if (wake) {
            // The cast drops fractions: 0.4 ms left becomes 0, and the minimum of 1 ms keeps the
            // loop from spinning. The remainder is added to the real clock because now_ may be a
            // different one.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*wake - now);
            lock.waitUnlessStopped(
                changed_, stop,
                std::chrono::steady_clock::now() + std::max(left, std::chrono::milliseconds(1)),
                changed);
        } else {
            lock.waitUnlessStopped(changed_, stop, std::chrono::steady_clock::time_point::max(),
                                   changed);
        }
    }
    return std::nullopt;
}

void SyncSchedule::inLine(std::size_t entry) {
    {
        MutexLock lock(mutex_);
        moveTo(entry, State::InLine);
        Entry& e = entries_[entry];
        e.failures = 0;
        if (serverFailures_ > 0) ++serverReturns_;
        serverFailures_ = 0;  // the server answers
        ++generation_;
    }
    changed_.notify_all();
}

// Unlike inLine, leaves serverFailures_ alone, as a check of the local file tells nothing about
// whether the server answers.
void SyncSchedule::foundInLine(std::size_t entry) {
    {
        MutexLock lock(mutex_);
        moveTo(entry, State::InLine);
        ++generation_;
    }
    changed_.notify_all();
}

void SyncSchedule::failed(std::size_t entry, const Error& err, const Decision& decision) {
    {
        MutexLock lock(mutex_);
        Entry& e = entries_[entry];
        if (decision.playersOwn) {
            // The player paused it: tried again first once the player goes on, no failure.
            moveTo(entry, State::Ready);
            ++generation_;
            changed_.notify_all();
            return;
        }
        e.cause = decision.cause;
        e.answerStatus = answerDetailOf(err).status;
        Clock::time_point now = now_();
        if (!decision.passes) {
            moveTo(entry, State::GivenUp);
        } else if (decision.stopsEveryDownload) {
            // Tried again first once the pause ends. The attempts that were under way when
            // the first failure came fail alike and do not lengthen the pause.
            if (now >= pausedUntil_) {
                pausedUntil_ = now + pauseAfter(++serverFailures_, err);
                pauseCause_ = e.cause;
            }
            moveTo(entry, State::Ready);
        } else {
            e.due = now + pauseAfter(++e.failures, err);
            moveTo(entry, State::Waiting);
        }
        ++generation_;
    }
    changed_.notify_all();
}

void SyncSchedule::waitingForPlace(std::size_t entry) {
    {
        MutexLock lock(mutex_);
        entries_[entry].cause = Cause::Busy;
        // Placing puts the entry among both the troubles and the entries in work, while no worker
        // is tied to it.
        moveTo(entry, State::Placing);
        ++generation_;
    }
    changed_.notify_all();
}

void SyncSchedule::reopen(std::size_t entry) {
    {
        MutexLock lock(mutex_);
        // Only an entry in line may go back: one in a worker's hands would otherwise be queued
        // again and handed to a second worker.
        if (entries_[entry].state != State::InLine) return;
        entries_[entry].cause = Cause::Vanished;
        moveTo(entry, State::Ready);
        ++generation_;
    }
    changed_.notify_all();
}

void SyncSchedule::retryGivenUp() {
    {
        MutexLock lock(mutex_);
        // Copied out first because moveTo changes troubled_.
        std::vector<std::size_t> givenUp;
        for (std::size_t i : troubled_)
            if (entries_[i].state == State::GivenUp) givenUp.push_back(i);
        for (std::size_t i : givenUp) {
            entries_[i].failures = 0;
            moveTo(i, State::Ready);
        }
        // The common pause is lifted too, or the entries would be ready and still held back.
        // Entries that are merely waiting keep their due times.
        pausedUntil_ = Clock::time_point{};
        serverFailures_ = 0;
        ++generation_;
    }
    changed_.notify_all();
}

void SyncSchedule::tryNow() {
    {
        MutexLock lock(mutex_);
        Clock::time_point now = now_();
        for (std::size_t i : waiting_) entries_[i].due = now;
        pausedUntil_ = Clock::time_point{};
        ++generation_;
    }
    changed_.notify_all();
}

SyncSchedule::Snapshot SyncSchedule::snapshot() const {
    MutexLock lock(mutex_);
    Snapshot s;
    s.inLine = inLine_;
    s.inLineBytes = inLineBytes_;
    s.allInLine = inLine_ == entries_.size();
    if (pausedUntil_ > now_()) {
        s.pausedUntil = pausedUntil_;
        s.pauseCause = pauseCause_;
    }
    for (std::size_t i : troubled_) {
        const Entry& e = entries_[i];
        if (e.state == State::GivenUp)
            s.troubles.push_back({i, e.cause, true, std::nullopt, e.answerStatus});
        else if (e.state == State::Waiting)
            s.troubles.push_back({i, e.cause, false, e.due, e.answerStatus});
        else
            s.troubles.push_back({i, e.cause, false, std::nullopt, e.answerStatus});
    }
    s.inWork.assign(inWork_.begin(), inWork_.end());
    s.serverReturns = serverReturns_;
    return s;
}

}  // namespace launcher
