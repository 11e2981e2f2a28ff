#pragma once

// The server and its mirrors, as the downloads use them: in turn, so that the files spread
// over them; an origin that failed (no connection, no answer in time, 5xx) rests for a
// while with a backoff of its own instead of being tried file after file; an origin far
// slower than another is left for the next. The server is always kept as the last resort.
// Only the registry of their health: what one attempt does over them is the entry's
// (entry_attempt.cpp).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/net/origin_address.h"
#include "platform/backoff.h"
#include "platform/mutex.h"

namespace launcher {

class Origins {
public:
    using Clock = std::chrono::steady_clock;

    // `server` and the mirrors besides it, and caches, each in one form (origin_address.h):
    // two spellings of one address, and the server named again, count once; the turn starts at
    // `firstTurn` (modulo their number). The clock is the real one unless a test gives its own.
    explicit Origins(const std::string& server, const std::vector<std::string>& mirrors = {},
                     const std::vector<std::string>& caches = {}, std::size_t firstTurn = 0,
                     Backoff backoff = {}, std::function<Clock::time_point()> now = nullptr);

    // The origins one download tries, in order: the caches not resting (they are there to
    // carry the bulk), then the others not resting, from the turn's next one on; then the
    // server, when it rests. Each call moves the turns on.
    std::vector<Origin> forDownload() EXCLUDES(mutex_);

    // Whether `origin` caches by address: asked without a signature.
    bool isCache(const Origin& origin) const EXCLUDES(mutex_);

    // A request to `origin` failed for a cause of the origin's own: it rests.
    void failed(const Origin& origin) EXCLUDES(mutex_);
    // `origin` served a body at `bytesPerSecond`: it is well again, and its pace is known.
    void served(const Origin& origin, std::uint64_t bytesPerSecond) EXCLUDES(mutex_);

    // Below this pace (bytes a second) a transfer from `origin` is left for another one: a
    // tenth of the best pace another origin gave lately; 0 while none did.
    std::uint64_t floorFor(const Origin& origin) const EXCLUDES(mutex_);

    // The origins that rest now, for the status line.
    std::vector<Origin> resting() const EXCLUDES(mutex_);
    std::size_t count() const EXCLUDES(mutex_);
    Origin server() const EXCLUDES(mutex_);

    // How much slower than the best other origin a transfer may go before it moves.
    static constexpr std::uint64_t kSlowerThanBest = 10;

private:
    struct Health {
        Origin origin;
        bool cache = false;
        int failures = 0;  // in a row
        Clock::time_point restsUntil{};
        std::uint64_t pace = 0;  // bytes a second, lately
    };
    Health* find(const Origin& origin) REQUIRES(mutex_);
    const Health* find(const Origin& origin) const REQUIRES(mutex_);

    const Backoff backoff_;
    std::function<Clock::time_point()> now_;
    mutable Mutex mutex_;
    std::vector<Health> origins_ GUARDED_BY(mutex_);  // the server first
    std::size_t turn_ GUARDED_BY(mutex_) = 0;
    std::size_t cacheTurn_ GUARDED_BY(mutex_) = 0;
};

// A random start of the turn over the origins: in the launcher each sync starts at a
// random origin, so that a patch of one file does not send every player to the server
// first.
std::size_t randomOriginTurn();

}  // namespace launcher
