/*
 * Spaces out repeated requests to a failing server and decides which failures are worth another
 * try. The loop in the header calls asksAgain first, then pauseAfter for the length and
 * waitCountingDown to spend it; a true result there ends the loop with the last failure.
 */
#include "core/startup/ask_again.h"

#include <memory>
#include <random>

#include "core/sync/sync_status.h"
#include "core/texts/log_line.h"
#include "platform/output.h"
#include "platform/stoppable_sleep.h"

namespace launcher {

using namespace std::chrono_literals;

bool waitCountingDown(SyncView& view, Cause cause, std::chrono::milliseconds pause,
                      const std::stop_token& stop) {
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + pause;
    // "Повторить сейчас" may come after the wait ended: it then finds nothing to cut.
    auto cut = std::make_shared<std::stop_source>();
    // Both `stop` and the player's click end in `cut`, so the sleep has one token to watch.
    std::stop_callback stopped(stop, [cut] { cut->request_stop(); });
    auto tryNow = [weak = std::weak_ptr<std::stop_source>(cut)] {
        if (auto c = weak.lock()) c->request_stop();
    };
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        view.setWaitStatus(pauseStatusText(cause, until, now), tryNow);
        // The last tick is the remainder: a 2.5 s pause sleeps about 1 s, 1 s and 0.5 s.
        auto tick = std::min<Clock::duration>(until - now, 1s);
        if (sleepUnlessStopped(tick, cut->get_token())) {
            // `cut` fires for either cause; `stop` itself tells which.
            if (stop.stop_requested()) return true;
            break;  // the player will not wait
        }
    }
    view.setStatus("", nullptr);
    return false;
}

void sayServerAnswersAgain() {
    printLine(log_line::serverAnswersAgain());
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
