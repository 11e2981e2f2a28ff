/*
 * Turns libcurl's callbacks for a transfer into a response head, body pieces and a final
 * StreamOutcome. onHeader feeds headerLine, and onBody hands each piece to the Receiving, which
 * either writes to the sink itself or offers it to a BodyPipe that deliver empties. onProgress and
 * onBody look for a pause, and the watch can end a transfer that has no body bytes coming. The
 * reasons for stopping are kept in the Receiving, because libcurl reports only a code. outcomeOf
 * comes last: it joins them with the delivery, and begins the sink for an answer without a body.
 */
#include "core/net/transfer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/net/header_text.h"
#include "core/net/server_clock.h"
#include "core/texts/error_text.h"
#include "platform/shown_text.h"

namespace launcher {

namespace {

// 304 answers a conditional request and leads to no other address, so it counts as a final answer.
bool isRedirect(long code) {
    return code >= 300 && code < 400 && code != 304;
}

ResponseHead parseStatusLine(std::string_view line) {
    // "HTTP/1.1 404 Not Found" or "HTTP/2 404"
    ResponseHead head;
    std::size_t sp = line.find(' ');
    // A line without a space keeps the default head. "HTTP/2 404" has no second space, so its code
    // is "404" and the reason comes from reasonPhrase.
    if (sp == std::string_view::npos) return head;
    std::string_view rest = line.substr(sp + 1);
    std::size_t sp2 = rest.find(' ');
    std::string_view code = rest.substr(0, sp2);
    head.code = std::strtol(std::string(code).c_str(), nullptr, 10);
    std::string_view reason = sp2 == std::string_view::npos ? "" : rest.substr(sp2 + 1);
    if (reason.empty()) reason = reasonPhrase(head.code);
    // The reason phrase is the server's text: it goes into messages, on one line.
    head.statusText = oneLine(code);
    if (!reason.empty()) head.statusText.append(" ").append(shownName(reason, 60));
    return head;
}

// A sink's answer, with a failure to allocate as an error rather than an exception.
template <typename F>
Status guarded(F&& call) {
    try {
        return call();
    } catch (...) {
        return outOfMemory();
    }
}

}  // namespace

Error outOfMemory() {
    return Error(ErrorCode::Other, "out of memory");
}

Error pausedByPlayer() {
    return Error(ErrorCode::Paused, error_text::pausedByPlayer());
}

void Receiving::headerLine(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        // Each status line starts a fresh head, so no header of a redirect or a 1xx answer carries
        // over into the one that follows.
        current_ = parseStatusLine(line);
        headComplete_ = false;
        retryAfter_.clear();
    } else if (line.empty()) {
        headComplete_ = current_.code >= 200;  // an informational 1xx head is not the answer
        if (!headComplete_) return;
        // Resolved only at the end of the head: a Retry-After given as a date is measured against
        // the Date header, which may come after it.
        if (!retryAfter_.empty()) current_.retryAfter = retryAfterWait(retryAfter_, current_.date);
        if (onHead) onHead(current_);
    } else if (startsWithNoCase(line, "retry-after:")) {
        retryAfter_ = std::string(trimmed(line.substr(12)));
    } else if (startsWithNoCase(line, "content-range:")) {
        current_.contentRange = std::string(trimmed(line.substr(14)));
    } else if (startsWithNoCase(line, "content-type:")) {
        current_.contentType = std::string(trimmed(line.substr(13)));
    } else if (startsWithNoCase(line, "etag:")) {
        current_.etag = std::string(trimmed(line.substr(5)));
    } else if (startsWithNoCase(line, "date:")) {
        current_.date = std::string(trimmed(line.substr(5)));
    } else if (startsWithNoCase(line, "content-length:")) {
        std::string_view digits = trimmed(line.substr(15));
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The whole value must be a number that fits: "12x" or an overflow leaves the length
        // unknown rather than wrong.
        current_.length = ec == std::errc() && end == digits.data() + digits.size()
                              ? std::optional<std::uint64_t>(n)
                              : std::nullopt;
    }
}

BodyTaken DirectReceiving::body(std::string_view bytes) {
    // Under the player's cap this thread waits for its turn; the transfer is its own. The
    // watch is asked meanwhile, as libcurl's progress calls do not come while it waits.
    while (controls != nullptr && !controls->paused()) {
        std::optional<TransferControls::Clock::time_point> later = controls->admit(bytes.size());
        if (!later) break;
        if (watch != nullptr) {
            // bodyBytes does not yet hold the piece in hand, as onBody adds it only after Yes.
            watchStopped = watch->check(TransferWatch::Clock::now(), headComplete(), bodyBytes);
            if (watchStopped) return BodyTaken::Stop;
        }
        std::this_thread::sleep_until(*later);
    }
    // The sink begins with the first piece, not with the head, so an answer without a body is left
    // to outcomeOf. Once begin or write has failed, the error stays and nothing more is written.
    if (!delivery.began) {
        delivery.began = true;
        delivery.sinkError = sink_.begin(head());
    }
    if (delivery.sinkError.ok()) delivery.sinkError = sink_.write(bytes);
    return delivery.sinkError.ok() ? BodyTaken::Yes : BodyTaken::Stop;
}

BodyTaken PipedReceiving::body(std::string_view bytes) {
    // A piece answered with Later comes again, so the flag keeps the pipe from being begun twice.
    if (!started_) {
        started_ = true;
        pipe_.begin(head());
    }
    return pipe_.offer(bytes);
}

// Nothing may be thrown through libcurl.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* r = static_cast<Receiving*>(user);
    try {
        std::string_view line(data, size * n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        r->headerLine(line);
    } catch (...) {
        r->error = outOfMemory();
    }
    // Any count other than the one given makes libcurl fail the transfer; the error kept here
    // tells outcomeOf why.
    return r->error.ok() ? size * n : 0;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* r = static_cast<Receiving*>(user);
    if (r->controls != nullptr && r->controls->paused()) {
        r->watchStopped = pausedByPlayer();
        return 0;
    }
    try {
        switch (r->body(std::string_view(data, size * n))) {
            case BodyTaken::Yes:
                r->bodyBytes += size * n;
                return size * n;
            case BodyTaken::Later:
                // libcurl hands over the same bytes again once the transfer resumes, so they are
                // not counted now, and the pipe must not have kept them.
                return CURL_WRITEFUNC_PAUSE;
            case BodyTaken::Stop:
                return 0;
        }
    } catch (...) {
        r->error = outOfMemory();
    }
    return 0;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* r = static_cast<Receiving*>(user);
    // A reason already recorded stands; checking again could replace it with a later one.
    if (r->watchStopped) return 1;
    if (r->controls != nullptr && r->controls->paused()) {
        r->watchStopped = pausedByPlayer();
        return 1;
    }
    if (r->watch == nullptr) return 0;
    try {
        r->watchStopped =
            r->watch->check(TransferWatch::Clock::now(), r->headComplete(), r->bodyBytes);
    } catch (...) {
        r->watchStopped = outOfMemory();
    }
    return r->watchStopped ? 1 : 0;
}

std::optional<std::chrono::seconds> retryAfterWait(std::string_view value, std::string_view date) {
    std::uint64_t seconds = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // Plain seconds are capped at 1u << 30, which keeps the cast to a signed count in range.
    if (ec == std::errc() && end == value.data() + value.size())
        return std::chrono::seconds(
            static_cast<std::int64_t>(std::min<std::uint64_t>(seconds, 1u << 30)));
    std::optional<std::int64_t> at = parseHttpDate(value);
    std::optional<std::int64_t> now = parseHttpDate(date);
    if (!at || !now) return std::nullopt;
    // Both times come from the server, so the player's clock plays no part: a date 30 seconds
    // after the answer's Date gives 30, and one already past gives 0.
    return std::chrono::seconds(std::max<std::int64_t>(0, *at - *now));
}

Delivery deliver(BodyPipe& pipe, BodySink& sink, TransferLoop& loop) {
    Delivery d;
    std::string bytes;
    while (pipe.take(bytes)) {
        // The piece taken made room: a transfer paused for it goes on.
        if (pipe.paused()) loop.wake();
        if (!d.began) {
            d.began = true;
            // The head is there by now, as PipedReceiving begins the pipe before it offers the
            // first piece.
            d.sinkError = guarded([&] { return sink.begin(*pipe.head()); });
        }
        if (d.sinkError.ok()) d.sinkError = guarded([&] { return sink.write(bytes); });
        if (!d.sinkError.ok()) {
            // Cancel comes before wake, so that the woken transfer finds the pipe cancelled. The
            // loop still runs until take returns false, and a piece taken meanwhile is dropped.
            pipe.cancel();
            loop.wake();
        }
    }
    return d;
}

// A failed transfer's error. libcurl's HTTP/2 layer refuses a header block larger than it
// buffers (128 KiB) only as a failed nghttp2 callback; before the head is complete that is
// what it means, and it fails the same way every time.
Error transferErrorOf(CURLcode result, const char* errorText, bool headComplete) {
    std::string text = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    if (result == CURLE_OPERATION_TIMEDOUT) return Error(ErrorCode::Stalled, std::move(text));
    if (!headComplete && text.find("nghttp2_session_mem_recv() returned -902") != std::string::npos)
        return Error(ErrorCode::TooLarge, error_text::headersTooLarge(text));
    return Error(ErrorCode::Network, std::move(text));
}

StreamOutcome outcomeOf(Delivery d, const Receiving& r, CURLcode result, const char* errorText,
                        BodySink& sink) {
    // Both parts are needed: a reason may be on record while libcurl ended by itself. The two
    // codes are what a non-zero onProgress and a short count from onBody produce.
    const bool stoppedByUs =
        r.watchStopped && (result == CURLE_ABORTED_BY_CALLBACK || result == CURLE_WRITE_ERROR);
    // Stopped before a final head, there is no answer to report: responded stays false and the
    // sink is not begun.
    if (stoppedByUs && !r.headComplete()) {
        StreamOutcome out;
        out.transferError = *r.watchStopped;
        return out;
    }
    // A final response with no body (or one that failed after it, but not a redirect's).
    if (!d.began && r.headComplete() && (result == CURLE_OK || !isRedirect(r.head().code))) {
        d.began = true;
        d.sinkError = guarded([&] { return sink.begin(r.head()); });
    }
    StreamOutcome out;
    out.responded = d.began;
    out.sinkError = !d.sinkError.ok() ? d.sinkError : r.error;
    // A sink that refuses bytes makes libcurl fail too, with a write error. Only the sink's error
    // is reported then, as the other merely follows from it.
    if (result != CURLE_OK && out.sinkError.ok())
        out.transferError = stoppedByUs
                                ? Status(*r.watchStopped)
                                : Status(transferErrorOf(result, errorText, r.headComplete()));
    return out;
}

}  // namespace launcher
