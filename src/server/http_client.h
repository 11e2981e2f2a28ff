#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "server/settings.h"

namespace launcher {

// Status line of the final response of a redirect chain, e.g. {404, "404 Not Found"}.
struct ResponseHead {
    long code = 0;
    std::string statusText;
};

struct Response {
    ResponseHead head;
    std::string body;
    Status bodyError;  // the body broke off; `body` holds what arrived before
};

// Receives the body of the final response as it streams in.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Once, when the final response's headers are complete. An error stops the transfer.
    virtual Status begin(const ResponseHead& head) = 0;
    // Each piece of the (decoded) body, in order. An error stops the transfer.
    virtual Status write(std::string_view piece) = 0;
};

struct StreamRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    bool httpsOnly = false;            // first address and every redirect
};

// How a streamed request ended.
struct StreamOutcome {
    bool responded = false;  // the final response's headers arrived
    Status transferError;    // the client's failure: no response, or the body broke off
    Status sinkError;        // the sink's own error that stopped the transfer
};

// One client for the whole process, safe to use from several threads at once. Each
// request borrows a kept connection handle, so TLS sessions and connections are reused.
class HttpClient {
public:
    explicit HttpClient(ServerSettings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const ServerSettings& settings() const { return settings_; }

    // Plain GET with no headers of its own; the whole body is read. The error says why
    // no response arrived.
    Result<Response> get(const std::string& url) const;

    StreamOutcome stream(const StreamRequest& request, BodySink& sink) const;

    class Impl;

private:
    ServerSettings settings_;
    std::unique_ptr<Impl> impl_;
};

// The standard reason phrase of an HTTP status code ("Not Found"), empty when unknown.
std::string_view reasonPhrase(long code);

}  // namespace launcher
