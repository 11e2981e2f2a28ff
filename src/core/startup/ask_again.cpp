#include "core/startup/ask_again.h"

#include <random>

#include "core/sync/sync_status.h"
#include "platform/stoppable_sleep.h"

namespace launcher {

using namespace std::chrono_literals;

bool waitCountingDown(SyncView& view, Cause cause, std::chrono::milliseconds pause,
                      const std::stop_token& stop) {
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + pause;
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        view.setStatus(pauseStatusText(cause, until, now), nullptr);
        auto tick = std::min<Clock::duration>(until - now, 1s);
        if (sleepUnlessStopped(std::chrono::duration_cast<std::chrono::milliseconds>(tick), stop))
            return true;
    }
    view.setStatus("", nullptr);
    return false;
}

bool asksAgain(const Error& err, bool evenWithoutConnection) {
    return decide(err).passes && (evenWithoutConnection || err.code() != ErrorCode::Network);
}

std::chrono::milliseconds pauseAfter(const HttpClient& client, int failures, const Error& err) {
    std::mt19937 random(std::random_device{}());
    return client.settings().retry.pauseHonouring(
        failures, std::uniform_real_distribution<>(0, 1)(random), err.retryAfter());
}

}  // namespace launcher
