// The player's speed cap as a token bucket, on an injected clock: no real sleeping.
#include "core/net/transfer_controls.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

using namespace std::chrono_literals;
using Clock = TransferControls::Clock;

// Pieces of `piece` bytes taken as fast as the cap lets them, for `span`: the bytes taken.
std::uint64_t takenOver(TransferControls& controls, Clock::time_point& now, std::size_t piece,
                        Clock::duration span) {
    std::uint64_t taken = 0;
    const Clock::time_point end = now + span;
    while (now < end) {
        std::optional<Clock::time_point> later = controls.admit(piece);
        if (!later) {
            taken += piece;
            continue;
        }
        now = std::max(*later, now + 1ms);
    }
    return taken;
}

TEST(SpeedCap, HoldsItsRateWhateverThePieces) {
    struct Case {
        std::uint64_t rate;  // bytes a second
        std::size_t piece;   // as the network hands them over
    };
    const Case cases[] = {
        {64 * 1024, 16 * 1024},   {64 * 1024, 32 * 1024},        {1024 * 1024, 16 * 1024},
        {1024 * 1024, 32 * 1024}, {10 * 1024 * 1024, 32 * 1024}, {100 * 1024, 1},
    };
    for (const Case& c : cases) {
        Clock::time_point now{};
        TransferControls controls([&now] { return now; });
        controls.setSpeedLimit(c.rate);
        std::uint64_t taken = takenOver(controls, now, c.piece, 10s);
        double perSecond = static_cast<double>(taken) / 10.0;
        EXPECT_NEAR(perSecond, static_cast<double>(c.rate), 0.1 * static_cast<double>(c.rate))
            << c.rate << " B/s in pieces of " << c.piece;
    }
}

// However high the cap, a held transfer sleeps in steps of about 50 ms, not once a piece
// (at 80 MB/s in pieces of 16 KiB that would be 5,000 wakes a second).
TEST(SpeedCap, HeldTransfersWakeTwentyTimesASecondAtMost) {
    for (std::uint64_t rate :
         {512u * 1024, 5u * 1024 * 1024, 20u * 1024 * 1024, 80u * 1024 * 1024}) {
        Clock::time_point now{};
        TransferControls controls([&now] { return now; });
        controls.setSpeedLimit(rate);
        std::uint64_t taken = 0, waits = 0;
        for (const Clock::time_point end = now + 10s; now < end;) {
            std::optional<Clock::time_point> later = controls.admit(16 * 1024);
            if (!later) {
                taken += 16 * 1024;
                continue;
            }
            ++waits;
            EXPECT_GT(*later, now) << rate;
            now = *later;
        }
        EXPECT_LE(waits, 210u) << rate << " B/s";
        EXPECT_NEAR(static_cast<double>(taken) / 10.0, static_cast<double>(rate),
                    0.05 * static_cast<double>(rate))
            << rate << " B/s";
    }
}

TEST(SpeedCap, ABurstAfterQuietIsAQuarterSecondAtMost) {
    Clock::time_point now{};
    TransferControls controls([&now] { return now; });
    controls.setSpeedLimit(1024 * 1024);
    while (!controls.admit(4096)) {
    }            // the first burst, spent
    now += 60s;  // a minute of nothing: no minute's worth at once
    std::uint64_t burst = 0;
    while (!controls.admit(4096)) burst += 4096;
    EXPECT_LE(burst, TransferControls::burstOf(1024 * 1024) + 4096);
    EXPECT_GE(burst, TransferControls::burstOf(1024 * 1024) - 4096);
}

TEST(SpeedCap, NoCapAndAChangeMidWay) {
    Clock::time_point now{};
    TransferControls controls([&now] { return now; });
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(controls.admit(1 << 20)) << "no cap: never held";
    controls.setSpeedLimit(256 * 1024);
    std::uint64_t slow = takenOver(controls, now, 16 * 1024, 4s);
    controls.setSpeedLimit(1024 * 1024);  // the player raises it: within a second
    std::uint64_t fast = takenOver(controls, now, 16 * 1024, 4s);
    EXPECT_NEAR(static_cast<double>(slow) / 4, 256 * 1024, 0.1 * 256 * 1024);
    EXPECT_NEAR(static_cast<double>(fast) / 4, 1024 * 1024, 0.1 * 1024 * 1024);
    controls.setSpeedLimit(0);
    EXPECT_FALSE(controls.admit(1 << 30)) << "lifted";
}

// Held back by a low cap with a large piece borrowed, a transfer asks again soon enough
// for a cap the player raises to hold at once, not after the low cap's wait.
TEST(SpeedCap, ARaisedCapHoldsWithinAFifthOfASecond) {
    Clock::time_point now{};
    TransferControls controls([&now] { return now; });
    controls.setSpeedLimit(1024);
    ASSERT_FALSE(controls.admit(16 * 1024));  // of the first burst, 32 KiB
    ASSERT_FALSE(controls.admit(64 * 1024));  // let through, 48 KiB borrowed
    std::optional<Clock::time_point> later = controls.admit(32 * 1024);
    ASSERT_TRUE(later);
    EXPECT_LE(*later, now + TransferControls::kAskAgainWithin) << "not the 48 s 1 KB/s would take";
    controls.setSpeedLimit(1024 * 1024);
    now = *later;
    EXPECT_FALSE(controls.admit(32 * 1024)) << "the debt is paid at the new rate";
}

TEST(Pause, HoldsUntilResumed) {
    TransferControls controls;
    EXPECT_FALSE(controls.paused());
    controls.pause();
    EXPECT_TRUE(controls.paused());
    EXPECT_FALSE(controls.waitWhilePaused(10ms));
    controls.resume();
    EXPECT_TRUE(controls.waitWhilePaused(0ms));
}

}  // namespace
}  // namespace launcher
