#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launcher::test {

// A minimal HTTP CONNECT proxy on 127.0.0.1 that tunnels to loopback targets and records
// each target asked for (one per connection the client opens), to show that the client
// takes its proxy from the environment and how many connections it uses.
class ConnectProxy {
public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> targets() const;
    // Cuts the tunnel opened `nth` (from 0) once it carried `bytes` from the server: a
    // connection that dies.
    void cutTunnelAfter(std::size_t nth, std::size_t bytes) {
        cutTunnel_ = nth;
        cutAfter_ = bytes;
    }

    // Bytes a second that each tunnel passes on from the server at most (0: no limit): a
    // slow link, so that a test can act while a download is under way.
    void limitRate(std::size_t bytesPerSecond) { rate_ = bytesPerSecond; }

    // Ends every tunnel open now, as a server that went away does.
    void dropTunnels();

private:
    void serve(int client, std::size_t nth);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> cutTunnel_{0};
    std::atomic<std::size_t> cutAfter_{0};  // 0: never
    std::atomic<std::size_t> rate_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<std::thread> tunnels_;
    std::vector<int> sockets_;
};

}  // namespace launcher::test
