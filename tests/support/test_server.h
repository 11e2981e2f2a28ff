#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/net/settings.h"
#include "dev_certs.h"

namespace launcher::test {

// The key that test servers and the clients pointed at them share.
inline constexpr const char* kTestSigningKey = "test signing key";

// The stall limit of the tests that do not test it: far past any pause a loaded machine
// makes, so that a slow answer is never taken for a silent one.
inline constexpr std::chrono::seconds kUntestedStall{20};
// The stall limit of the tests that do, each waiting just past it.
inline constexpr std::chrono::seconds kTestedStall{2};

// A real HTTP server on 127.0.0.1 for one test: HTTPS with the test CA by default, plain
// HTTP on request. Register handlers on http(), then start(). Every request is recorded.
class TestServer {
public:
    enum class Scheme { Https, Http };
    // HTTPS with `certificates`, or the test CA's when none are given.
    explicit TestServer(Scheme scheme = Scheme::Https,
                        const DevCertificates* certificates = nullptr);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    httplib::Server& http() { return *server_; }
    // Answers every request whole, as a server that knows nothing of Range does.
    void ignoreRangeRequests() { ignoreRanges_ = true; }
    // Listens on a free port.
    void start();
    // Stops listening once the handlers under way have returned; again, it does nothing.
    void stop();

    int port() const { return port_; }
    std::string baseUrl() const;  // "https://localhost:PORT"
    // Settings that point the launcher here, trusting the test CA, with short waits and
    // `stallLimit`.
    ServerSettings settings(std::chrono::seconds stallLimit = kUntestedStall) const;

    struct Request {
        std::string path;
        std::string target;  // path and query as sent
        httplib::Headers headers;
    };
    std::vector<Request> requests() const;
    std::size_t requestCount(const std::string& path) const;

private:
    Scheme scheme_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> ignoreRanges_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

// A port on 127.0.0.1 that accepts connections and never says a word (not even TLS), as
// a machine that hangs does.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }
    std::string baseUrl() const { return "https://localhost:" + std::to_string(port_); }
    std::size_t accepted() const { return accepted_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::vector<int> held_;  // the accept thread's only
    std::thread thread_;
};

// gzip-compresses bytes (for servers that send a gzip-coded body themselves).
std::string gzipBytes(std::string_view bytes);

}  // namespace launcher::test
