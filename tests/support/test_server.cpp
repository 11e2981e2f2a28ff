/*
 * Runs an HTTP or HTTPS server on a loopback port in its own thread and logs each routed request
 * for the tests to count. Handlers are registered first, then start() binds and listens, and only
 * then do baseUrl() and settings() carry the real port. The request log is shared between server
 * threads and the test under mutex_. Beside it stand a listener that accepts connections but never
 * answers, a gzip helper and a finder of unused ports.
 */
#include "support/test_server.h"

#ifndef _WIN32
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <stdexcept>

#include "dev_certs.h"

namespace launcher::test {

TestServer::TestServer(Scheme scheme, const DevCertificates* certificates) : scheme_(scheme) {
    if (scheme == Scheme::Https) {
        // Without certificates of the caller's own, the shared test ones are used; settings()
        // trusts the CA of those in either case.
        const DevCertificates& certs = certificates != nullptr ? *certificates : testCertificates();
        server_ = std::make_unique<httplib::SSLServer>(certs.cert, certs.key);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    server_->set_keep_alive_max_count(100000);  // let clients keep their connections
    server_->set_socket_options([](socket_t sock) {
        int on = 1;
        auto* value = reinterpret_cast<const char*>(&on);
#ifndef _WIN32
        // Left out on Windows, where this option would let another socket bind a port already in
        // use.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, value, sizeof on);
#endif
        // Accepted sockets inherit it: no Nagle delay on small answers.
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, value, sizeof on);
    });
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        // httplib slices answers to the ranges it parsed, after the handlers.
        if (ignoreRanges_) const_cast<httplib::Request&>(req).ranges.clear();
        std::lock_guard lock(mutex_);
        // Logged before routing, so requests that end in 404 or an error status are counted too;
        // Unhandled then passes the request on to the registered handlers.
        requests_.push_back({req.path, req.target, req.headers});
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

TestServer::~TestServer() {
    stop();
}

// The join means that the listening thread has ended on return. The joinable() check lets a test
// stop the server itself before the destructor does so again, or never start it.
void TestServer::stop() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void TestServer::start() {
    // Binding happens on the caller's thread, so port_ is known when start() returns and a failed
    // bind throws here, not inside the server's thread.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

std::string TestServer::baseUrl() const {
    return std::string(scheme_ == Scheme::Https ? "https" : "http") +
           "://localhost:" + std::to_string(port_);
}

// Call it after start(), since the address includes the bound port. The short times keep tests of
// timeouts and retries quick.
ServerSettings TestServer::settings(std::chrono::seconds stallLimit) const {
    ServerSettings s;
    s.baseUrl = baseUrl();
    s.signingKey = kTestSigningKey;
    s.extraCaPem = testCertificates().caPem;
    s.connectTimeout = std::chrono::seconds(5);
    s.stallTimeout = stallLimit;
    // Each test waits just past the limit it tests.
    s.answerWithin = std::chrono::milliseconds(400);
    s.paceWindow = std::chrono::milliseconds(600);
    s.retry = Backoff{.first = std::chrono::milliseconds(100), .longest = std::chrono::seconds(1)};
    return s;
}

std::vector<TestServer::Request> TestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t TestServer::requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Request& r : requests_) n += r.path == path;
    return n;
}

namespace {

#ifdef _WIN32
int pollOne(pollfd& p, int ms) {
    return WSAPoll(&p, 1, ms);
}
void closeSocket(int fd) {
    closesocket(static_cast<socket_t>(fd));
}
#else
int pollOne(pollfd& p, int ms) {
    return poll(&p, 1, ms);
}
void closeSocket(int fd) {
    close(fd);
}
#endif

}  // namespace

// Binds port 0, so the system picks a free one, which getsockname then reads back. Clients can
// connect, but nothing is read from or written to their sockets, which stay open until the
// destructor.
SilentListener::SilentListener() {
    listener_ = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 64) != 0)
        throw std::runtime_error("silent listener: cannot listen");
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
        while (!stopping_) {
            pollfd p{static_cast<socket_t>(listener_), POLLIN, 0};
            // The 100 ms limit lets the thread look at stopping_ regularly even if no client
            // connects.
            if (pollOne(p, 100) <= 0) continue;
            int fd = static_cast<int>(accept(listener_, nullptr, nullptr));
            if (fd < 0) continue;
            held_.push_back(fd);
            ++accepted_;
        }
        for (int fd : held_) closeSocket(fd);
    });
}

// The thread is joined before the listener is closed, so it never polls or accepts on a closed
// descriptor. It closes the held connections itself on its way out.
SilentListener::~SilentListener() {
    stopping_ = true;
    thread_.join();
    closeSocket(listener_);
}

std::string gzipBytes(std::string_view bytes) {
    z_stream z{};
    // Window bits of 15 ask for the largest window, and the added 16 selects a gzip header and
    // trailer in place of zlib's.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single deflate call with Z_FINISH has room
    // for the whole stream; total_out then trims the string to what was written.
    std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace launcher::test

#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "support/server_fixture.h"

namespace launcher::test {

int closedPort() {
    // Bind a port, then release it: nothing listens there afterwards.
    socket_t fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    // The bind asked for port 0, so the number the system chose must be read back before the
    // socket is closed.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
#ifdef _WIN32
    closesocket(fd);
#else
    close(fd);
#endif
    return ntohs(addr.sin_port);
}

}  // namespace launcher::test
