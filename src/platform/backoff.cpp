/*
 * Computes retry pauses without keeping state; the caller supplies the failure count and the
 * random position.
 */
#include "platform/backoff.h"

#include <algorithm>
#include <cmath>

namespace launcher {

std::chrono::milliseconds Backoff::pause(int failures, double unit) const {
    auto base = first;
    // Stopping at `longest` keeps a large count from overflowing. From 2000 ms, the third failure
    // gives 8000 and the sixth 64000, cut to 60000.
    for (int i = 1; i < failures && base < longest; ++i) base *= 2;
    base = std::min(base, longest);
    // With a spread of 0.2 the factor runs from 0.8 to 1.2.
    double factor = 1.0 - spread + 2.0 * spread * std::clamp(unit, 0.0, 1.0);
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(std::llround(base.count() * factor)));
}

}  // namespace launcher

namespace launcher {

std::chrono::milliseconds Backoff::pauseHonouring(int failures, double unit,
                                                  std::optional<std::chrono::seconds> asked) const {
    std::chrono::milliseconds own = pause(failures, unit);
    if (!asked) return own;
    auto wanted = std::min<std::chrono::milliseconds>(*asked, longest);
    return std::max(own, wanted);
}

}  // namespace launcher
