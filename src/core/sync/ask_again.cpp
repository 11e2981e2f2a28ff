/*
 * Supplies what the retry loop in the header runs on: whether to ask again, how long to pause and
 * how to wait. After each failure the loop goes through asksAgain, pauseAfter and the way's wait,
 * and a wait that returns true ends it with the failed answer. The wait either counts down in the
 * view or sleeps silently.
 */
#include "core/sync/ask_again.h"

#include <atomic>
#include <memory>
#include <optional>
#include <random>

#include "core/net/answer.h"
#include "core/sync/sync_status.h"
#include "core/texts/log_line.h"
#include "platform/output.h"
#include "platform/stop_poll.h"
#include "platform/stoppable_sleep.h"

namespace launcher {

using namespace std::chrono_literals;

bool waitCountingDown(SyncView& view, Cause cause, std::chrono::milliseconds pause,
                      const std::stop_token& stop) {
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + pause;
    // "Повторить сейчас" may come after the wait ended: it then finds nothing to cut. Both
    // stops are looked for in turn, as every wait here does (no stop_callback).
    auto cut = std::make_shared<std::atomic<bool>>(false);
    // Held weakly, since the view may keep this callback after the function has returned and the
    // flag is gone.
    auto tryNow = [weak = std::weak_ptr<std::atomic<bool>>(cut)] {
        if (auto c = weak.lock()) *c = true;
    };
    std::optional<Clock::time_point> shown;  // when the countdown was last told
    for (auto now = Clock::now(); now < until && !*cut; now = Clock::now()) {
        if (!shown || now - *shown >= 1s) {
            view.setWaitStatus(pauseStatusText(cause, until, now), tryNow);
            shown = now;
        }
        // Capped at the time left, so the last sleep does not overrun the pause. A press of tryNow
        // is seen only once the current sleep ends.
        if (sleepUnlessStopped(std::min<Clock::duration>(until - now, kStopPoll), stop))
            return true;
    }
    view.setStatus("", nullptr);
    return false;
}

// The wait keeps a reference to `view`, which must outlive the returned value.
AskingAgain countingDownIn(SyncView& view, bool evenWithoutConnection) {
    return {.evenWithoutConnection = evenWithoutConnection,
            .wait =
                [&view](Cause cause, std::chrono::milliseconds pause, const std::stop_token& stop) {
                    return waitCountingDown(view, cause, pause, stop);
                },
            .sayWhenBack = true};
}

AskingAgain quietly() {
    return {.evenWithoutConnection = true,
            .wait = [](Cause, std::chrono::milliseconds pause, const std::stop_token& stop) {
                return sleepUnlessStopped(pause, stop);
            }};
}

void sayServerAnswersAgain() {
    printLine(log_line::serverAnswersAgain());
}

bool asksAgain(const Decision& decision, bool evenWithoutConnection) {
    return decision.passes && (evenWithoutConnection || !decision.reachedNoServer);
}

// `failures` counts from 1. The random share varies the pause, so launchers that failed together
// need not all return together.
std::chrono::milliseconds pauseAfter(const HttpClient& client, int failures, const Error& err) {
    std::mt19937 random(std::random_device{}());
    return client.settings().retry.pauseHonouring(
        failures, std::uniform_real_distribution<>(0, 1)(random), answerDetailOf(err).retryAfter);
}

}  // namespace launcher
