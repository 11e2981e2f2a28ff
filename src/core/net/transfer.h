#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/body_pipe.h"
#include "core/net/http_client.h"
#include "core/net/transfer_controls.h"
#include "core/net/transfer_loop.h"

namespace launcher {

// What one transfer learns through libcurl's callbacks. Every response of a redirect chain
// passes its head through here (a proxy's answer to CONNECT does not: it is suppressed);
// libcurl hands over the body of the last response only, so the head that stands when the
// body begins, or when the transfer ends, is the final one.
class Receiving {
public:
    virtual ~Receiving() = default;

    void headerLine(std::string_view line);
    // Each piece of the body.
    virtual BodyTaken body(std::string_view bytes) = 0;

    const ResponseHead& head() const { return current_; }
    bool headComplete() const { return headComplete_; }

    Status error;  // a callback's own failure (out of memory), which stopped the transfer
    // Told each complete head as it arrives (the server's clock is taken then, not once
    // a long body has ended).
    std::function<void(const ResponseHead&)> onHead;
    TransferWatch* watch = nullptr;
    TransferControls* controls = nullptr;  // the player's cap and pause
    std::optional<Error> watchStopped;     // why the watch (or a pause) ended the transfer
    std::uint64_t bodyBytes = 0;           // taken so far

private:
    ResponseHead current_;
    std::string retryAfter_;  // the raw value, read once the head is complete
    bool headComplete_ = false;
};

// What the asking thread made of the body.
struct Delivery {
    bool began = false;  // the final head went to the sink
    Status sinkError;    // the sink's own error that stopped the transfer
};

// A transfer on the asking thread's own connection: the callbacks run on that thread and
// hand the body to the sink as it comes.
class DirectReceiving : public Receiving {
public:
    explicit DirectReceiving(BodySink& sink) : sink_(sink) {}
    BodyTaken body(std::string_view bytes) override;
    Delivery delivery;

private:
    BodySink& sink_;
};

// A transfer on the loop's shared connections: the callbacks run on the loop's thread and
// pass the body through the pipe. A full pipe pauses this transfer alone: the loop never
// waits for a taker, so one slow disk does not hold up the other requests.
class PipedReceiving : public Receiving {
public:
    explicit PipedReceiving(BodyPipe& pipe) : pipe_(pipe) {}
    BodyTaken body(std::string_view bytes) override;

private:
    BodyPipe& pipe_;
    bool started_ = false;
};

// libcurl's header, write and progress callbacks; `user` is a Receiving.
size_t onHeader(char* data, size_t size, size_t n, void* user);
size_t onBody(char* data, size_t size, size_t n, void* user);
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

// A Retry-After value (seconds, or an HTTP date read against the answer's Date) as a wait.
std::optional<std::chrono::seconds> retryAfterWait(std::string_view value, std::string_view date);

// The player paused the transfers.
Error pausedByPlayer();

// On the asking thread: hands a piped body to the sink as it arrives, until the transfer
// ends; a sink's error ends the transfer early.
Delivery deliver(BodyPipe& pipe, BodySink& sink, TransferLoop& loop);

// How the ended transfer went, once a final head without a body went to the sink.
StreamOutcome outcomeOf(Delivery delivery, const Receiving& r, CURLcode result,
                        const char* errorText, BodySink& sink);

Error outOfMemory();

}  // namespace launcher
