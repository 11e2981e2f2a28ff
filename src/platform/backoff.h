#pragma once

#include <chrono>
#include <optional>

namespace launcher {

// How long the sync waits before it tries again after a failure that may pass: from
// `first`, doubling up to `longest`, each pause spread by up to `spread` either way, so
// that a thousand launchers cut off together do not all come back in the same second.
struct Backoff {
    std::chrono::milliseconds first{2000};
    std::chrono::milliseconds longest{60000};
    double spread = 0.2;

    // The pause after the `failures`-th failure in a row (1 for the first); `unit`, from
    // 0 to 1, chooses where in the spread it falls.
    std::chrono::milliseconds pause(int failures, double unit) const;
    // The same, but at least the wait a server asked for (Retry-After), as far as the
    // longest pause: a server that asks for an hour does not keep the player waiting so.
    std::chrono::milliseconds pauseHonouring(int failures, double unit,
                                             std::optional<std::chrono::seconds> asked) const;
};

}  // namespace launcher
