#pragma once

// A record the server could not give for a cause that passes (the server failing or asking
// to wait, no answer in time; where asked, also no connection at all), asked for again with
// the backoff, at least as late as the server asked, while the status line counts down.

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

// The log's line for an answer after failures.
void sayServerAnswersAgain();

// Whether an answer that failed so is asked for again.
bool asksAgain(const Error& err, bool evenWithoutConnection);

// The first answer that is not such a failure (or the last one, when `stop` came).
template <class T>
Result<T> askAgainWhileFailing(const HttpClient& client, const std::function<Result<T>()>& ask,
                               Result<T> answer, bool evenWithoutConnection, SyncView& view,
                               const std::stop_token& stop);

// The pause before the `failures`th try again after `err`.
std::chrono::milliseconds pauseAfter(const HttpClient& client, int failures, const Error& err);

template <class T>
Result<T> askAgainWhileFailing(const HttpClient& client, const std::function<Result<T>()>& ask,
                               Result<T> answer, bool evenWithoutConnection, SyncView& view,
                               const std::stop_token& stop) {
    int failures = 1;
    for (; !answer.ok() && asksAgain(answer.error(), evenWithoutConnection); ++failures) {
        const Error& err = answer.error();
        if (waitCountingDown(view, decide(err).cause, pauseAfter(client, failures, err), stop))
            return answer;
        answer = ask();
    }
    if (failures > 1 && answer.ok()) sayServerAnswersAgain();
    return answer;
}

}  // namespace launcher
