/*
 * Keeps the health of the server, its mirrors and its caches, and orders them for each download.
 * The list is filled once, server first, and keeps its order; afterwards only the health and the
 * turns change, under mutex_. failed() and served() set the rest times and paces that
 * forDownload(), resting() and floorFor() read.
 */
#include "core/sync/origins.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <utility>

#include "core/net/origin_address.h"

namespace launcher {

Origins::Origins(const std::string& server, const std::vector<std::string>& mirrors,
                 const std::vector<std::string>& caches, std::size_t firstTurn, Backoff backoff,
                 std::function<Clock::time_point()> now)
    : backoff_(backoff),
      now_(now ? std::move(now) : std::function<Clock::time_point()>(Clock::now)) {
    // One server, however it is written, is asked and rested as one.
    origins_.push_back(Health{.origin = Origin(server)});
    for (const std::string& written : mirrors)
        if (Origin mirror(written); find(mirror) == nullptr)
            origins_.push_back(Health{.origin = std::move(mirror)});
    // Counted before the caches join, and at least 1 for the server, so the modulo below never
    // divides by zero.
    std::size_t others = origins_.size();
    for (const std::string& written : caches)
        if (Origin cache(written); find(cache) == nullptr)
            origins_.push_back(Health{.origin = std::move(cache), .cache = true});
    turn_ = firstTurn % others;
    // Kept unreduced, as there may be no caches; inTurn takes it modulo the group's size.
    cacheTurn_ = firstTurn;
}

Origins::Health* Origins::find(const Origin& origin) {
    auto it = std::find_if(origins_.begin(), origins_.end(),
                           [&](const Health& o) { return o.origin == origin; });
    return it == origins_.end() ? nullptr : &*it;
}

const Origins::Health* Origins::find(const Origin& origin) const {
    return const_cast<Origins*>(this)->find(origin);  // NOLINT: finds, changes nothing
}

std::size_t Origins::count() const {
    MutexLock lock(mutex_);
    return origins_.size();
}

Origin Origins::server() const {
    MutexLock lock(mutex_);
    return origins_.front().origin;
}

std::vector<Origin> Origins::forDownload() {
    MutexLock lock(mutex_);
    Clock::time_point now = now_();
    std::vector<const Health*> caches, others;
    for (const Health& o : origins_) (o.cache ? caches : others).push_back(&o);
    std::vector<Origin> order;
    // Lists a group from its turn on, wrapping round: with three origins and turn 2 the order is
    // 2, 0, 1 and the next turn is 0. A resting origin is skipped but keeps its place in the turn.
    auto inTurn = [&](const std::vector<const Health*>& group, std::size_t& turn) {
        if (group.empty()) return;
        std::size_t first = turn % group.size();
        turn = (first + 1) % group.size();
        for (std::size_t i = 0; i < group.size(); ++i) {
            const Health* o = group[(first + i) % group.size()];
            if (o->restsUntil <= now) order.push_back(o->origin);
        }
    };
    inTurn(caches, cacheTurn_);
    inTurn(others, turn_);
    const Origin& server = origins_.front().origin;
    // Only a resting server is absent here; adding it last keeps the result from ever being empty.
    if (std::find(order.begin(), order.end(), server) == order.end()) order.push_back(server);
    return order;
}

bool Origins::isCache(const Origin& origin) const {
    MutexLock lock(mutex_);
    const Health* o = find(origin);
    return o != nullptr && o->cache;
}

void Origins::failed(const Origin& origin) {
    MutexLock lock(mutex_);
    Health* o = find(origin);
    if (o == nullptr) return;
    Clock::time_point now = now_();
    // The requests under way when it failed fail alike: they do not lengthen its rest.
    if (o->restsUntil > now) return;
    // Each failure after a rest has run out raises the count given to the backoff, until served()
    // sets it back to 0.
    o->restsUntil = now + backoff_.pause(++o->failures, 0.5);
}

void Origins::served(const Origin& origin, std::uint64_t bytesPerSecond) {
    MutexLock lock(mutex_);
    Health* o = find(origin);
    if (o == nullptr) return;
    o->failures = 0;
    o->restsUntil = {};
    // The first pace is taken as it is, later ones are averaged in, so that recent ones weigh
    // more: 100, then 200, then 50 give 100, 150, 100.
    o->pace = o->pace == 0 ? bytesPerSecond : (o->pace + bytesPerSecond) / 2;
}

std::uint64_t Origins::floorFor(const Origin& origin) const {
    MutexLock lock(mutex_);
    std::uint64_t best = 0;
    // A failure leaves the pace alone, so a resting origin still counts. With others at 3000 and
    // 5000 the floor is 500.
    for (const Health& o : origins_)
        if (o.origin != origin) best = std::max(best, o.pace);
    return best / kSlowerThanBest;
}

std::vector<Origin> Origins::resting() const {
    MutexLock lock(mutex_);
    std::vector<Origin> out;
    Clock::time_point now = now_();
    for (const Health& o : origins_)
        if (o.restsUntil > now) out.push_back(o.origin);
    return out;
}

std::size_t randomOriginTurn() {
    return std::random_device{}();
}

}  // namespace launcher
