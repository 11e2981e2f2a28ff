#pragma once

// The HTTPS client: one request at a time per call, whole answers or streamed bodies, over
// shared HTTP/2 connections or connections of their own; https only, peers always checked.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/settings.h"
#include "core/net/transfer_controls.h"
#include "core/net/transfer_watch.h"
#include "platform/error.h"

namespace launcher {

// The head of the response that ends a request: the last one of a redirect chain, never
// a proxy's answer to CONNECT. e.g. {404, "404 Not Found"}.
struct ResponseHead {
    long code = 0;
    std::string statusText;
    std::string contentRange;             // the "Content-Range" value, for a 206
    std::string contentType;              // the "Content-Type" value
    std::string date;                     // the "Date" value: the server's clock
    std::string etag;                     // the "ETag" value, for asking again cheaply
    std::optional<std::uint64_t> length;  // the "Content-Length" value, when it is one
    // The "Retry-After" value, as a wait from the moment the answer came, when it is one.
    std::optional<std::chrono::seconds> retryAfter;
};

struct Response {
    ResponseHead head;
    std::string body;
    Status bodyError;  // the body broke off; `body` holds what arrived before
};

// Receives the final response as it streams in.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Once, before the first piece of the final response's body (or at its end, for an
    // empty body). An error stops the transfer.
    virtual Status begin(const ResponseHead& head) = 0;
    // Each piece of the (decoded) body, in order. An error stops the transfer.
    virtual Status write(std::string_view piece) = 0;
};

// Which connection a request goes over.
enum class Connection {
    // The client's shared connections, run by one thread of the client's: the requests of
    // all threads go as streams of one connection where the server speaks HTTP/2, and a
    // connection one request opened serves the next. For records and small bodies.
    Shared,
    // The asking thread's own connection, received on that thread: for large bodies,
    // which then fill their own connection (and use their own core on a fast link).
    Own,
};

struct StreamRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    Connection connection = Connection::Own;
    // Sent to the request's own origin only: a redirect to another origin is followed
    // without them (a signature is never carried elsewhere to be replayed).
    std::vector<std::string> originHeaders = {};
    // Gives the transfer up early (no answer in time, far too slow); none: only the
    // settings' stall limit does.
    TransferWatch* watch = nullptr;
};

// How a streamed request ended.
struct StreamOutcome {
    bool responded = false;  // the final response's head arrived (and went to the sink)
    Status transferError;    // the client's failure: no response, or the body broke off
    Status sinkError;        // the sink's own error that stopped the transfer
};

// Largest bodies that plain GETs keep in memory.
inline constexpr std::size_t kRecordBodyLimit = std::size_t{4} * 1024 * 1024;
inline constexpr std::size_t kPictureBodyLimit = std::size_t{32} * 1024 * 1024;
// A release names its lists by digest: no release of ours comes near this.
inline constexpr std::size_t kReleaseBodyLimit = std::size_t{1} << 20;

// One client for the whole process, safe to use from several threads at once. Each
// request borrows a kept handle, so TLS sessions and connections are reused.
// Every request goes to https addresses only, redirects included; the proxy comes from
// the environment.
class HttpClient {
public:
    explicit HttpClient(ServerSettings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const ServerSettings& settings() const { return settings_; }

    // Plain GET with no headers of its own but `headers` ("Name: value"); the body is kept
    // whole up to `limit` bytes (TooLarge beyond). The error says why no usable response
    // arrived.
    Result<Response> get(const std::string& url, std::size_t limit = kRecordBodyLimit,
                         TransferWatch* watch = nullptr,
                         std::vector<std::string> headers = {}) const;

    StreamOutcome stream(const StreamRequest& request, BodySink& sink) const;

    // The time to sign a request with: the server's, as its answers' Date headers tell,
    // when the player's clock is off by more than a few seconds.
    std::int64_t signingTime() const;
    // After a request signed at `signedAt` was refused: the other clock's time, when the
    // two differ (ServerClock::otherTime).
    std::optional<std::int64_t> otherSigningTime(std::int64_t signedAt) const;
    // The server's clock minus the player's, in seconds, once an answer said it.
    std::optional<std::int64_t> clockOffset() const;

    // The player's cap and pause over every transfer of this client.
    TransferControls& controls() const;

    // True once the server answered over HTTP/2, which carries many requests at once on
    // one connection.
    bool multiplexes() const;

    class Impl;

private:
    // One request, redirects followed by libcurl or (without `follow`) named in `location`.
    StreamOutcome streamOnce(const StreamRequest& request, const std::vector<std::string>& headers,
                             bool follow, BodySink& sink,
                             std::optional<std::string>& location) const;

    ServerSettings settings_;
    std::unique_ptr<Impl> impl_;
};

// The standard reason phrase of an HTTP status code ("Not Found"), empty when unknown.
std::string_view reasonPhrase(long code);

// `text` with every byte that may not stand in a URL as it is (blanks, control bytes,
// non-ASCII) percent-encoded; everything else, "%" included, unchanged.
std::string encodeUrlBytes(std::string_view text);

}  // namespace launcher
