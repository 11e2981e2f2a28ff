#pragma once

// A record the server could not give for a cause that passes (the server failing or asking
// to wait, no answer in time; where asked, also no connection at all), asked for again with
// the backoff, at least as late as the server asked: the one loop for every record the
// launcher asks again for (the start's records, the pre-load's announcement).

#include <chrono>
#include <functional>
#include <stop_token>

#include "core/failure/failure.h"
#include "core/net/http_client.h"
#include "core/sync/sync_view.h"
#include "platform/error.h"

namespace launcher {

// Counts `pause` down in the status line, a second at a time, offering to end it at once;
// true when `stop` came first.
bool waitCountingDown(SyncView& view, Cause cause, std::chrono::milliseconds pause,
                      const std::stop_token& stop);

// How a record is asked for again.
struct AskingAgain {
    // Also when no server was reached at all (the start's list; the pre-load's
    // announcement): not for the version record, whose want the dialog says at once.
    bool evenWithoutConnection = false;
    // Waits `pause` after a failure of `cause`; true when `stop` came first.
    std::function<bool(Cause cause, std::chrono::milliseconds pause, const std::stop_token&)> wait;
    // The log says "Сервер снова отвечает" when an answer comes after failures.
    bool sayWhenBack = false;
};

// The start's way: the countdown in `view`'s status line, the line in the log once back.
AskingAgain countingDownIn(SyncView& view, bool evenWithoutConnection);
// Behind the player's work (the pre-load): a plain wait, nothing said.
AskingAgain quietly();

// The log's line for an answer after failures.
void sayServerAnswersAgain();

// Whether an answer that failed as the table decided is asked for again.
bool asksAgain(const Decision& decision, bool evenWithoutConnection);

// The pause before the `failures`th try again after `err`.
std::chrono::milliseconds pauseAfter(const HttpClient& client, int failures, const Error& err);

// The first answer that is not such a failure (or the last one, when `stop` came).
template <class T>
Result<T> askAgainWhileFailing(const HttpClient& client, const std::function<Result<T>()>& ask,
                               Result<T> answer, const AskingAgain& way,
                               const std::stop_token& stop) {
    int failures = 1;
    for (; !answer.ok(); ++failures) {
        const Error& err = answer.error();
        const Decision decision = decide(err);
        if (!asksAgain(decision, way.evenWithoutConnection)) break;
        if (way.wait(decision.cause, pauseAfter(client, failures, err), stop)) return answer;
        answer = ask();
    }
    if (failures > 1 && answer.ok() && way.sayWhenBack) sayServerAnswersAgain();
    return answer;
}

template <class T>
Result<T> askAgainWhileFailing(const HttpClient& client, const std::function<Result<T>()>& ask,
                               Result<T> answer, bool evenWithoutConnection, SyncView& view,
                               const std::stop_token& stop) {
    return askAgainWhileFailing(client, ask, std::move(answer),
                                countingDownIn(view, evenWithoutConnection), stop);
}

}  // namespace launcher
