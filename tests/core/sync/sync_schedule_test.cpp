// The retry schedule of the sync, on a clock the test moves.
#include "core/sync/sync_schedule.h"

#include <gtest/gtest.h>

#include "platform/backoff.h"
#include "support/schedule_failure.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;
using Clock = SyncSchedule::Clock;

// The clock and the random source are handed in, so no test here sleeps through a pause. The
// schedule reads `now` through the fixture: moving it takes effect at the next call, and the
// schedule must not outlive the fixture.
class Schedule : public ::testing::Test {
protected:
    // Pauses fall in the middle of their spread: 2 s, 4 s, 8 s...
    SyncSchedule make(std::size_t entries) {
        return SyncSchedule(
            entries, Backoff{}, [] { return 0.5; }, [this] { return now; });
    }
    // Takes entries until none is ready. A taken entry is under way and does not come out again
    // until it fails or is reopened, so a second drain shows only what has become ready since.
    static std::vector<std::size_t> drain(SyncSchedule& s) {
        std::vector<std::size_t> out;
        while (std::optional<std::size_t> e = s.tryNext()) out.push_back(*e);
        return out;
    }
    Clock::time_point now = Clock::time_point{} + 1000h;
};

TEST_F(Schedule, NoConnectionPausesEveryDownloadAndTheFailuresUnderWayDoNotLengthenIt) {
    SyncSchedule s = make(3);
    EXPECT_EQ(drain(s), (std::vector<std::size_t>{0, 1, 2}));
    const Error cut(ErrorCode::Network, "ошибка выполнения запроса: Connection refused");
    test::failAttempt(s, 0, cut);
    test::failAttempt(s, 1, cut);  // was under way when the first failed
    EXPECT_EQ(s.snapshot().pausedUntil, now + 2s);
    EXPECT_EQ(drain(s), std::vector<std::size_t>{});

    now += 2s;
    // The entry that failed last comes out first, here and in the later drains. Entry 2 is missing
    // because it is still under way.
    EXPECT_EQ(drain(s), (std::vector<std::size_t>{1, 0}));
    test::failAttempt(s, 1, cut);
    EXPECT_EQ(s.snapshot().pausedUntil, now + 4s) << "the next pause is twice as long";
    // The answer resets the count of failures but leaves the running pause alone. The 503 that
    // follows falls inside that pause and is not counted either, so the next failure pauses for 2
    // s again, not 4 s.
    s.inLine(2);  // the server answered again
    test::failAttempt(s, 0, Error(ErrorCode::ServerError, "503"));
    EXPECT_EQ(s.snapshot().pausedUntil, now + 4s) << "still in the pause: not lengthened";
    now += 4s;
    EXPECT_EQ(drain(s), (std::vector<std::size_t>{0, 1}));
    test::failAttempt(s, 0, cut);
    EXPECT_EQ(s.snapshot().pausedUntil, now + 2s) << "an answer in between starts over";
}

// "Повторить сейчас": every countdown ends at once, the whole sync's and a file's; a
// failure again pauses as long as the backoff says. The server's answer after an outage is
// counted for the log.
TEST_F(Schedule, TryNowEndsEveryWaitAndTheServersReturnIsCounted) {
    SyncSchedule s = make(3);
    ASSERT_EQ(drain(s).size(), 3u);
    const Error cut(ErrorCode::Network, "ошибка выполнения запроса: Connection refused");
    test::failAttempt(s, 0, cut);
    test::failAttempt(s, 1, Error(ErrorCode::Busy, "rename: held"));
    // Halfway through both waits: entry 0 is held by the pause of the whole sync, entry 1 by its
    // own 2 s.
    now += 1s;
    ASSERT_EQ(drain(s), std::vector<std::size_t>{});
    s.tryNow();
    EXPECT_FALSE(s.snapshot().pausedUntil);
    EXPECT_EQ(drain(s), (std::vector<std::size_t>{1, 0}));
    // tryNow ends the waits but does not reset the count, so this failure gets 4 s. Only an answer
    // from the server resets it.
    test::failAttempt(s, 0, cut);
    EXPECT_EQ(s.snapshot().pausedUntil, now + 4s) << "the second failure in a row";
    EXPECT_EQ(s.snapshot().serverReturns, 0u);
    s.tryNow();
    ASSERT_EQ(drain(s), std::vector<std::size_t>{0});
    s.inLine(0);
    EXPECT_EQ(s.snapshot().serverReturns, 1u);
    // No connection failed since the last answer, so there is no outage left to count.
    s.inLine(1);
    EXPECT_EQ(s.snapshot().serverReturns, 1u) << "once for the outage";
}

TEST_F(Schedule, CausesOfOneFileWaitOnTheirOwnWhileTheOthersGoOn) {
    SyncSchedule s = make(3);
    ASSERT_EQ(drain(s).size(), 3u);
    test::failAttempt(s, 0, Error(ErrorCode::Busy, "rename: held"));
    test::failAttempt(s, 1, Error(ErrorCode::DiskFull, "write: No space left on device"));
    // A held file or a full disk says nothing about the server, so there is no common pause and
    // each entry carries its own 2 s.
    EXPECT_FALSE(s.snapshot().pausedUntil);
    now += 1s;
    EXPECT_EQ(drain(s), std::vector<std::size_t>{});
    now += 1s;
    EXPECT_EQ(drain(s), (std::vector<std::size_t>{1, 0}));
    test::failAttempt(s, 0, Error(ErrorCode::Busy, "rename: held"));
    now += 2s;
    EXPECT_EQ(drain(s), std::vector<std::size_t>{}) << "its second pause is 4 s";
    now += 2s;
    EXPECT_EQ(drain(s), std::vector<std::size_t>{0});
}

TEST_F(Schedule, CausesThatDoNotPassWaitForThePlayer) {
    struct Case {
        const char* name;
        std::vector<Error> failures;  // in this order, each after the pause it got
        Cause givenUpFor;
    };
    const Case cases[] = {
        {"404", {Error(ErrorCode::NotOnServer, "404")}, Cause::NotOnServer},
        {"403 with the server's time", {Error(ErrorCode::Refused, "403")}, Cause::Refused},
        {"no write permission",
         {Error(ErrorCode::AccessDenied, "Permission denied")},
         Cause::Denied},
        {"a link out of the folder", {Error(ErrorCode::Unsafe, "a link")}, Cause::Unsafe},
        {"headers or a body larger than accepted",
         {Error(ErrorCode::TooLarge, "заголовки ответа больше, чем принимает лаунчер")},
         Cause::Oversized},
    };
    for (const Case& c : cases) {
        SyncSchedule s = make(2);
        ASSERT_EQ(drain(s).size(), 2u);
        // With entry 1 done, entry 0 is the only trouble and alone decides allInLine.
        s.inLine(1);
        for (const Error& err : c.failures) {
            now += 1h;
            // On the first round this takes nothing, as entry 0 is still under way; in a case with
            // more failures it would take the entry again before failing it.
            drain(s);
            test::failAttempt(s, 0, err);
        }
        // No wait runs out for a given-up entry: even an hour later only retryGivenUp brings it
        // back.
        now += 1h;
        EXPECT_EQ(drain(s), std::vector<std::size_t>{}) << c.name;
        SyncSchedule::Snapshot snap = s.snapshot();
        ASSERT_EQ(snap.troubles.size(), 1u) << c.name;
        EXPECT_TRUE(snap.troubles[0].givenUp) << c.name;
        EXPECT_EQ(snap.troubles[0].cause, c.givenUpFor) << c.name;
        EXPECT_FALSE(snap.allInLine) << c.name;

        s.retryGivenUp();
        EXPECT_EQ(drain(s), std::vector<std::size_t>{0}) << c.name;
        s.inLine(0);
        EXPECT_TRUE(s.snapshot().allInLine) << c.name;
        // This token can never ask for a stop, so next returns at once only because every entry is
        // in line.
        EXPECT_EQ(s.next(std::stop_token{}), std::nullopt) << "the sync is over";
    }
}

TEST_F(Schedule, AFileGoneAfterItsInstallIsFetchedAgain) {
    SyncSchedule s = make(1);
    ASSERT_EQ(s.tryNext(), std::optional<std::size_t>(0));
    s.inLine(0);
    EXPECT_TRUE(s.snapshot().allInLine);
    // Undoes inLine: the count drops to 0 and the entry is ready at once, with no pause.
    s.reopen(0);
    EXPECT_EQ(s.snapshot().inLine, 0u);
    EXPECT_EQ(s.tryNext(), std::optional<std::size_t>(0));
}

TEST_F(Schedule, NextWakesForAChangeAndForStop) {
    SyncSchedule s(2);
    ASSERT_EQ(s.tryNext(), std::optional<std::size_t>(0));
    ASSERT_EQ(s.tryNext(), std::optional<std::size_t>(1));
    s.inLine(1);
    std::stop_source stop;
    // 99 is no entry of this schedule, so the check after the join shows that next really gave a
    // result.
    std::optional<std::size_t> got = 99;
    std::thread waiter([&] { got = s.next(stop.get_token()); });
    // The waiter may reach next before or after these two calls. Both orders must give it entry 0,
    // by waking it or by finding the entry ready.
    test::failAttempt(s, 0, Error(ErrorCode::NotOnServer, "404"));
    s.retryGivenUp();  // the player's try: the waiting worker takes it
    waiter.join();
    EXPECT_EQ(got, std::optional<std::size_t>(0));

    // Given up again, entry 0 keeps the sync open with nothing to hand out. The nullopt below can
    // therefore come only from the stop, not from a finished sync.
    test::failAttempt(s, 0, Error(ErrorCode::NotOnServer, "404"));
    std::thread stopped([&] { got = s.next(stop.get_token()); });
    stop.request_stop();
    stopped.join();
    EXPECT_EQ(got, std::nullopt);
}

}  // namespace
}  // namespace launcher
