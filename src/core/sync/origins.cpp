#include "core/sync/origins.h"

#include <algorithm>

namespace launcher {

Origins::Origins(std::string server, std::vector<std::string> mirrors, std::size_t firstTurn,
                 Backoff backoff, std::function<Clock::time_point()> now)
    : backoff_(backoff),
      now_(now ? std::move(now) : std::function<Clock::time_point()>(Clock::now)) {
    origins_.push_back(Origin{.url = std::move(server)});
    for (std::string& mirror : mirrors)
        if (find(mirror) == nullptr) origins_.push_back(Origin{.url = std::move(mirror)});
    turn_ = firstTurn % origins_.size();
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
    std::vector<std::string> order;
    std::size_t first = turn_;
    turn_ = (turn_ + 1) % origins_.size();
    for (std::size_t i = 0; i < origins_.size(); ++i) {
        const Origin& o = origins_[(first + i) % origins_.size()];
        if (o.restsUntil <= now) order.push_back(o.url);
    }
    const std::string& server = origins_.front().url;
    if (std::find(order.begin(), order.end(), server) == order.end()) order.push_back(server);
    return order;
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

}  // namespace launcher
