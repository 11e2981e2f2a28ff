/*
 * Runs one thread that accepts connections and one more per connection, which reads the CONNECT
 * request, connects to the port it names and passes bytes both ways until an end closes. mutex_
 * guards the lists of targets and client sockets. Other threads end a tunnel by shutting its
 * socket down, never by closing it: the serving thread owns the descriptor and closes it last.
 */
#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace launcher::test {

namespace {

int connectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Copies bytes both ways until either side closes, or until `cutAfter` bytes (0: no
// limit) came from `server`; bytes from the server at `rate` bytes a second at most (0:
// as fast as they come).
void pump(int client, int server, std::size_t cutAfter, const std::atomic<std::size_t>& rate) {
    char buffer[16384];
    std::size_t fromServer = 0;
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    // A tunnel with no traffic for five seconds ends too.
    while (poll(fds, 2, 5000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            std::size_t want = sizeof buffer;
            // Never reads past the cut: with a limit of 20000, a full first read of 16384 leaves
            // at most 3616 for the next.
            if (i == 1 && cutAfter != 0) want = std::min(want, cutAfter - fromServer);
            ssize_t n = read(fds[i].fd, buffer, want);
            if (n <= 0 || write(fds[1 - i].fd, buffer, static_cast<size_t>(n)) != n) return;
            if (i == 1) fromServer += static_cast<std::size_t>(n);
            // Sleeps as long as these bytes may take: 16384 bytes at 65536 a second give 250000
            // microseconds. The rate is loaded anew each time, so a change acts on open tunnels.
            if (std::size_t r = rate.load(); i == 1 && r != 0)
                std::this_thread::sleep_for(std::chrono::microseconds(n * 1'000'000 / r));
            if (cutAfter != 0 && fromServer >= cutAfter) return;
        }
    }
}

}  // namespace

ConnectProxy::ConnectProxy() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one; getsockname below tells which.
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 16);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] {
        for (;;) {
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0 || stopping_) {
                if (client >= 0) close(client);
                return;
            }
            std::lock_guard lock(mutex_);
            sockets_.push_back(client);
            // Counted before the thread is added, so the first tunnel is number 0, as
            // cutTunnelAfter counts.
            std::size_t nth = tunnels_.size();
            tunnels_.emplace_back([this, client, nth] { serve(client, nth); });
        }
    });
}

ConnectProxy::~ConnectProxy() {
    // Set before the shutdown that wakes accept(). Once the acceptor is joined, no tunnel can be
    // added, so the lists are complete.
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : sockets_) shutdown(fd, SHUT_RDWR);
    }
    // Joined without the lock, because serve() takes it to forget its socket.
    for (std::thread& t : tunnels_) t.join();
}

void ConnectProxy::dropTunnels() {
    std::lock_guard lock(mutex_);
    for (int fd : sockets_) shutdown(fd, SHUT_RDWR);
}

std::vector<std::string> ConnectProxy::targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

void ConnectProxy::serve(int client, std::size_t nth) {
    std::string head;
    // Read byte by byte so that nothing after the blank line is swallowed: those bytes belong to
    // the tunnel.
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && read(client, &c, 1) == 1) head += c;
    // "CONNECT host:port HTTP/1.1"
    std::string target = head.substr(8, head.find(' ', 8) - 8);
    {
        std::lock_guard lock(mutex_);
        targets_.push_back(target);
    }
    // Only the port counts; whatever host was asked for, the connection goes to loopback.
    int upstream = head.starts_with("CONNECT ")
                       ? connectLoopback(std::stoi(target.substr(target.rfind(':') + 1)))
                       : -1;
    if (upstream < 0) {
        const char refused[] = "HTTP/1.1 502 Bad Gateway\r\n\r\n";
        (void)!write(client, refused, sizeof refused - 1);
    } else {
        const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
        // The cut is looked up once, as the tunnel begins, so it has to be set before then.
        if (write(client, ok, sizeof ok - 1) == sizeof ok - 1)
            pump(client, upstream, nth == cutTunnel_ ? cutAfter_.load() : 0, rate_);
        close(upstream);
    }
    {
        // Forgotten before it is closed: its number may be reused for another file.
        std::lock_guard lock(mutex_);
        sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), client), sockets_.end());
    }
    close(client);
}

}  // namespace launcher::test
