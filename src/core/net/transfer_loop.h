#pragma once

// The one thread that drives every shared transfer with curl_multi: it never waits on a
// taker; a transfer whose taker falls behind is paused and resumed on this thread.

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mutex.h"

namespace launcher {

// A transfer as the loop sees it.
class LoopJob {
public:
    virtual ~LoopJob() = default;
    // Asked on the loop's thread between steps: true ends the transfer early.
    virtual bool cancelRequested() = 0;
    // Asked likewise: true lets a transfer that its receiver paused go on.
    virtual bool resumeRequested() = 0;
    // When the loop should ask again at the latest (a transfer held back until then).
    virtual std::optional<std::chrono::steady_clock::time_point> wakeAt() { return std::nullopt; }
    // Once, on the loop's thread, with libcurl's result; the handle is the job owner's
    // again and the loop touches neither it nor the job afterwards.
    virtual void ended(CURLcode result) = 0;
};

// Runs the transfers that threads hand it on one thread of its own, with one connection
// cache: transfers to one server share its connections, HTTP/2 ones as streams of one
// connection, and a connection one request opened serves the next.
class TransferLoop {
public:
    TransferLoop();
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    // Starts `easy` (configured, callbacks set) on the loop's thread.
    void start(CURL* easy, LoopJob& job);
    // Makes the loop ask its jobs again now, rather than at its next step.
    void wake();

private:
    void run();
    void addStarting();
    void endFinished();
    void endCancelled();
    void resumePaused();
    // How long the next poll may wait: up to a second, less when a job asks to be woken.
    int pollMilliseconds();
    void end(CURL* easy, CURLcode result);

    CURLM* multi_;
    Mutex mutex_;
    // What the asking threads hand to the loop.
    std::vector<std::pair<CURL*, LoopJob*>> starting_ GUARDED_BY(mutex_);
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::map<CURL*, LoopJob*> running_;  // the loop's thread only
    std::thread thread_;
};

}  // namespace launcher
