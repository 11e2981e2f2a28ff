#pragma once

// Which entry of the file list a sync worker takes next, and what became of each: in
// line, waiting to be tried again after a failure that may pass, or given up until the
// player asks for another try. The sync ends only when every entry is in line.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/failure/failure.h"
#include "platform/backoff.h"
#include "platform/error.h"
#include "platform/mutex.h"

namespace launcher {

class SyncSchedule {
public:
    using Clock = std::chrono::steady_clock;

    // `random` gives numbers from 0 to 1 for the backoff's spread; `now` is the clock the
    // waits are planned on. Both the real ones unless a test gives its own.
    explicit SyncSchedule(std::size_t entries, Backoff backoff = {},
                          std::function<double()> random = nullptr,
                          std::function<Clock::time_point()> now = nullptr);

    // Blocks until an entry is due and hands it out, or returns none when every entry is
    // in line or `stop` is asked for. Hands out nothing while `held` says so (the player
    // paused), asking it again a few times a second.
    std::optional<std::size_t> next(const std::stop_token& stop) EXCLUDES(mutex_);
    void holdWhile(std::function<bool()> held) EXCLUDES(mutex_);
    // The listed size of each entry, for the bytes in line; 0 where none is known.
    void weigh(std::vector<std::uint64_t> sizes) EXCLUDES(mutex_);
    // An entry that is due now, handed out; none without waiting (how the tests drive the
    // schedule on their own clock; the workers wait in next()).
    std::optional<std::size_t> tryNext() EXCLUDES(mutex_);

    void inLine(std::size_t entry) EXCLUDES(mutex_);
    // An entry not taken yet that its check found in line.
    void foundInLine(std::size_t entry) EXCLUDES(mutex_);
    // A failed attempt, as the table decided on `err`: tried again after a pause when its
    // cause may pass, else given up.
    void failed(std::size_t entry, const Error& err, const Decision& decision) EXCLUDES(mutex_);
    // Still in work, but off the workers' hands: waiting for a file another program holds.
    void waitingForPlace(std::size_t entry) EXCLUDES(mutex_);
    // An entry that was in line is not any more (its file went away).
    void reopen(std::size_t entry) EXCLUDES(mutex_);
    // The player asks for another try: every given-up entry is due now.
    void retryGivenUp() EXCLUDES(mutex_);
    // The player will not wait out a countdown: every waiting entry is due now, and the
    // pause of every download ends. A failure again pauses as long as it would have.
    void tryNow() EXCLUDES(mutex_);

    struct Trouble {
        std::size_t entry;
        Cause cause;
        bool givenUp;
        std::optional<Clock::time_point> due;  // when it is tried again
        std::string answerStatus;              // of the answer that failed it, if one did
    };
    struct Snapshot {
        std::size_t inLine = 0;
        std::uint64_t inLineBytes = 0;  // the listed sizes of the entries in line
        bool allInLine = false;
        std::optional<Clock::time_point> pausedUntil;  // every download waits till then
        Cause pauseCause = Cause::NoConnection;
        std::vector<Trouble> troubles;    // by entry
        std::vector<std::size_t> inWork;  // taken by a worker, or waiting for its place
        std::uint64_t serverReturns = 0;  // times the server answered again after a pause
    };
    Snapshot snapshot() const EXCLUDES(mutex_);

    Clock::time_point now() const { return now_(); }

private:
    friend class SyncReport;  // names this lock in the order of locks: the report's first

    enum class State { Ready, InWork, Placing, Waiting, GivenUp, InLine };
    struct Entry {
        State state = State::Ready;
        Cause cause = Cause::Other;
        std::string answerStatus;
        int failures = 0;
        Clock::time_point due{};
    };

    // The pause after the `failures`-th failure in a row, at least what the server asked.
    std::chrono::milliseconds pauseAfter(int failures, const Error& err);
    // The entry's new state, and the sets and counts that follow it.
    void moveTo(std::size_t entry, State state) REQUIRES(mutex_);
    // An entry due at `now`, handed out; else when to look again.
    std::optional<std::size_t> takeDue(Clock::time_point now,
                                       std::optional<Clock::time_point>& wake) REQUIRES(mutex_);
    // Moves waiting entries that are due to the ready ones; the earliest later due time.
    std::optional<Clock::time_point> wakeWaiting(Clock::time_point now) REQUIRES(mutex_);

    const Backoff backoff_;
    std::function<double()> random_;
    std::function<Clock::time_point()> now_;
    std::function<bool()> held_;  // set before the workers start

    mutable Mutex mutex_;
    std::condition_variable changed_;  // waited on with the stop looked for (stop_poll.h)
    std::vector<Entry> entries_ GUARDED_BY(mutex_);
    std::vector<std::uint64_t> sizes_ GUARDED_BY(mutex_);
    std::deque<std::size_t> ready_ GUARDED_BY(mutex_);
    // Kept in step by moveTo, so that no step of a large sync looks at every entry.
    std::set<std::size_t> waiting_ GUARDED_BY(mutex_);   // Waiting
    std::set<std::size_t> troubled_ GUARDED_BY(mutex_);  // Waiting, GivenUp, Placing
    std::set<std::size_t> inWork_ GUARDED_BY(mutex_);    // InWork, Placing
    std::size_t inLine_ GUARDED_BY(mutex_) = 0;
    std::uint64_t inLineBytes_ GUARDED_BY(mutex_) = 0;
    int serverFailures_ GUARDED_BY(mutex_) = 0;  // in a row, over all entries
    std::uint64_t serverReturns_ GUARDED_BY(mutex_) = 0;
    Clock::time_point pausedUntil_ GUARDED_BY(mutex_){};
    Cause pauseCause_ GUARDED_BY(mutex_) = Cause::NoConnection;
    std::uint64_t generation_ GUARDED_BY(mutex_) = 0;  // counts the changes, for the waits
};

}  // namespace launcher
