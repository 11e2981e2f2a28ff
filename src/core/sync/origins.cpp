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
    origins_.push_back(Origin{.url = originAddress(server)});
    for (const std::string& written : mirrors)
        if (std::string mirror = originAddress(written); find(mirror) == nullptr)
            origins_.push_back(Origin{.url = std::move(mirror)});
    std::size_t others = origins_.size();
    for (const std::string& written : caches)
        if (std::string cache = originAddress(written); find(cache) == nullptr)
            origins_.push_back(Origin{.url = std::move(cache), .cache = true});
    turn_ = firstTurn % others;
    cacheTurn_ = firstTurn;
}

Origins::Origin* Origins::find(const std::string& url) {
    auto it = std::find_if(origins_.begin(), origins_.end(),
                           [&](const Origin& o) { return o.url == url; });
    return it == origins_.end() ? nullptr : &*it;
}

const Origins::Origin* Origins::find(const std::string& url) const {
    return const_cast<Origins*>(this)->find(url);  // NOLINT: finds, changes nothing
}

std::size_t Origins::count() const {
    MutexLock lock(mutex_);
    return origins_.size();
}

std::string Origins::server() const {
    MutexLock lock(mutex_);
    return origins_.front().url;
}

std::vector<std::string> Origins::forDownload() {
    MutexLock lock(mutex_);
    Clock::time_point now = now_();
    std::vector<const Origin*> caches, others;
    for (const Origin& o : origins_) (o.cache ? caches : others).push_back(&o);
    std::vector<std::string> order;
    auto inTurn = [&](const std::vector<const Origin*>& group, std::size_t& turn) {
        if (group.empty()) return;
        std::size_t first = turn % group.size();
        turn = (first + 1) % group.size();
        for (std::size_t i = 0; i < group.size(); ++i) {
            const Origin* o = group[(first + i) % group.size()];
            if (o->restsUntil <= now) order.push_back(o->url);
        }
    };
    inTurn(caches, cacheTurn_);
    inTurn(others, turn_);
    const std::string& server = origins_.front().url;
    if (std::find(order.begin(), order.end(), server) == order.end()) order.push_back(server);
    return order;
}

bool Origins::isCache(const std::string& origin) const {
    MutexLock lock(mutex_);
    const Origin* o = find(origin);
    return o != nullptr && o->cache;
}

void Origins::failed(const std::string& origin) {
    MutexLock lock(mutex_);
    Origin* o = find(origin);
    if (o == nullptr) return;
    Clock::time_point now = now_();
    // The requests under way when it failed fail alike: they do not lengthen its rest.
    if (o->restsUntil > now) return;
    o->restsUntil = now + backoff_.pause(++o->failures, 0.5);
}

void Origins::served(const std::string& origin, std::uint64_t bytesPerSecond) {
    MutexLock lock(mutex_);
    Origin* o = find(origin);
    if (o == nullptr) return;
    o->failures = 0;
    o->restsUntil = {};
    o->pace = o->pace == 0 ? bytesPerSecond : (o->pace + bytesPerSecond) / 2;
}

std::uint64_t Origins::floorFor(const std::string& origin) const {
    MutexLock lock(mutex_);
    std::uint64_t best = 0;
    for (const Origin& o : origins_)
        if (o.url != origin) best = std::max(best, o.pace);
    return best / kSlowerThanBest;
}

std::vector<std::string> Origins::resting() const {
    MutexLock lock(mutex_);
    std::vector<std::string> out;
    Clock::time_point now = now_();
    for (const Origin& o : origins_)
        if (o.restsUntil > now) out.push_back(o.url);
    return out;
}

std::size_t randomOriginTurn() {
    return std::random_device{}();
}

}  // namespace launcher
