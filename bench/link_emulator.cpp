// A network link between two TUN devices, for the link bench (scripts/bench-link): each
// packet that enters one device leaves the other after the link's one-way delay, no
// faster than its rate, through a buffer of one bandwidth-delay product (tail drop), and
// is lost at random at the given rate. Both directions alike.
//
//   link_emulator DEV_A DEV_B RTT_MS RATE_MBIT LOSS READY_FILE
//
// Makes both devices, writes READY_FILE once they exist (the caller then moves them into
// their namespaces) and runs until killed. Needs CAP_NET_ADMIN.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

struct LinkShape {
    Nanos delay;          // one way
    double bytesPerNano;  // the rate
    Nanos buffer;         // how long the queue may be, as time to send it
    double loss;          // chance that a packet is lost
};

class Tun {
public:
    explicit Tun(const std::string& name) {
        fd_ = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) fail("open /dev/net/tun");
        ifreq ifr{};
        ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
        if (ioctl(fd_, TUNSETIFF, &ifr) != 0) fail("TUNSETIFF " + name);
    }
    ~Tun() { close(fd_); }
    Tun(const Tun&) = delete;
    Tun& operator=(const Tun&) = delete;
    int fd() const { return fd_; }

private:
    static void fail(const std::string& what) {
        std::perror(what.c_str());
        std::exit(1);
    }
    int fd_;
};

struct Packet {
    Clock::time_point due;
    std::vector<char> bytes;
};

// One direction of the link.
class Direction {
public:
    Direction(const Tun& from, const Tun& to, LinkShape shape, unsigned seed)
        : from_(from), to_(to), shape_(shape), random_(seed) {}

    // Takes every packet waiting at the entry.
    void receive(Clock::time_point now) {
        static thread_local char buffer[65536];
        for (;;) {
            ssize_t n = read(from_.fd(), buffer, sizeof buffer);
            if (n <= 0) return;
            if (lossDraw_(random_) < shape_.loss) continue;
            Clock::time_point start = std::max(now, linkFree_);
            if (start - now > shape_.buffer) continue;  // the buffer is full
            linkFree_ =
                start +
                Nanos(static_cast<std::int64_t>(static_cast<double>(n) / shape_.bytesPerNano));
            queue_.push_back({linkFree_ + shape_.delay, std::vector<char>(buffer, buffer + n)});
        }
    }

    // Hands over the packets whose time has come.
    void deliver(Clock::time_point now) {
        while (!queue_.empty() && queue_.front().due <= now) {
            const std::vector<char>& bytes = queue_.front().bytes;
            (void)!write(to_.fd(), bytes.data(), bytes.size());
            queue_.pop_front();
        }
    }

    std::optional<Clock::time_point> nextDue() const {
        if (queue_.empty()) return std::nullopt;
        return queue_.front().due;
    }

private:
    const Tun& from_;
    const Tun& to_;
    LinkShape shape_;
    std::mt19937_64 random_;
    std::uniform_real_distribution<double> lossDraw_{0.0, 1.0};
    Clock::time_point linkFree_{};
    std::deque<Packet> queue_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: link_emulator DEV_A DEV_B RTT_MS RATE_MBIT LOSS READY_FILE\n");
        return 2;
    }
    double rttMs = std::atof(argv[3]);
    double rateMbit = std::atof(argv[4]);
    LinkShape shape;
    shape.delay = Nanos(static_cast<std::int64_t>(rttMs * 1e6 / 2));
    shape.bytesPerNano = rateMbit * 1e6 / 8 / 1e9;
    // One bandwidth-delay product, and never less than a few packets.
    shape.buffer = std::max(Nanos(static_cast<std::int64_t>(rttMs * 1e6)),
                            Nanos(static_cast<std::int64_t>(4 * 1500 / shape.bytesPerNano)));
    shape.loss = std::atof(argv[5]);

    Tun a(argv[1]);
    Tun b(argv[2]);
    std::ofstream(argv[6]) << "ready\n";

    Direction ab(a, b, shape, 1);
    Direction ba(b, a, shape, 2);
    for (;;) {
        Clock::time_point now = Clock::now();
        ab.deliver(now);
        ba.deliver(now);
        std::optional<Clock::time_point> due;
        for (const Direction* d : {&ab, &ba}) {
            if (auto next = d->nextDue(); next && (!due || *next < *due)) due = next;
        }
        timespec wait{1, 0};
        if (due) {
            auto left = std::max(Nanos(0), std::chrono::duration_cast<Nanos>(*due - Clock::now()));
            wait = {static_cast<time_t>(left.count() / 1000000000),
                    static_cast<long>(left.count() % 1000000000)};
        }
        pollfd fds[2] = {{a.fd(), POLLIN, 0}, {b.fd(), POLLIN, 0}};
        if (ppoll(fds, 2, &wait, nullptr) < 0) continue;
        now = Clock::now();
        if (fds[0].revents & POLLIN) ab.receive(now);
        if (fds[1].revents & POLLIN) ba.receive(now);
    }
}
