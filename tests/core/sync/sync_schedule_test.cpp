// The retry schedule of the sync and the status line, on a clock the test moves.
#include "core/sync/sync_schedule.h"

#include <gtest/gtest.h>

#include "core/sync/disk_room.h"
#include "core/sync/sync_status.h"
#include "core/sync/time_left.h"
#include "platform/backoff.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;
using Clock = SyncSchedule::Clock;

TEST(Backoff, DoublesFromTwoSecondsToAMinuteSpreadEitherWay) {
    const Backoff backoff;
    struct Case {
        int failures;
        double unit;
        std::chrono::milliseconds pause;
    };
    const Case cases[] = {
        {1, 0.5, 2s},   {2, 0.5, 4s},     {3, 0.5, 8s},     {6, 0.5, 60s},
        {40, 0.5, 60s}, {1, 0.0, 1600ms}, {1, 1.0, 2400ms}, {9, 0.0, 48s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backoff.pause(c.failures, c.unit), c.pause) << c.failures << " " << c.unit;
}

class Schedule : public ::testing::Test {
protected:
    // Pauses fall in the middle of their spread: 2 s, 4 s, 8 s...
    SyncSchedule make(std::size_t entries) {
        return SyncSchedule(
            entries, Backoff{}, [] { return 0.5; }, [this] { return now; });
    }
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
    s.failed(0, cut);
    s.failed(1, cut);  // was under way when the first failed
    EXPECT_EQ(s.snapshot().pausedUntil, now + 2s);
    EXPECT_EQ(drain(s), std::vector<std::size_t>{});

    now += 2s;
    EXPECT_EQ(drain(s), (std::vector<std::size_t>{1, 0}));
    s.failed(1, cut);
    EXPECT_EQ(s.snapshot().pausedUntil, now + 4s) << "the next pause is twice as long";
    s.inLine(2);  // the server answered again
    s.failed(0, Error(ErrorCode::ServerError, "503"));
    EXPECT_EQ(s.snapshot().pausedUntil, now + 4s) << "still in the pause: not lengthened";
    now += 4s;
    EXPECT_EQ(drain(s), (std::vector<std::size_t>{0, 1}));
    s.failed(0, cut);
    EXPECT_EQ(s.snapshot().pausedUntil, now + 2s) << "an answer in between starts over";
}

TEST_F(Schedule, CausesOfOneFileWaitOnTheirOwnWhileTheOthersGoOn) {
    SyncSchedule s = make(3);
    ASSERT_EQ(drain(s).size(), 3u);
    s.failed(0, Error(ErrorCode::Busy, "rename: held"));
    s.failed(1, Error(ErrorCode::DiskFull, "write: No space left on device"));
    EXPECT_FALSE(s.snapshot().pausedUntil);
    now += 1s;
    EXPECT_EQ(drain(s), std::vector<std::size_t>{});
    now += 1s;
    EXPECT_EQ(drain(s), (std::vector<std::size_t>{1, 0}));
    s.failed(0, Error(ErrorCode::Busy, "rename: held"));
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
    const Error mismatch(ErrorCode::DigestMismatch, "контрольная сумма не совпадает");
    const Case cases[] = {
        {"404", {Error(ErrorCode::NotOnServer, "404")}, Cause::NotOnServer},
        {"403 with the server's time", {Error(ErrorCode::Refused, "403")}, Cause::Refused},
        {"no write permission",
         {Error(ErrorCode::AccessDenied, "Permission denied")},
         Cause::Denied},
        {"a link out of the folder", {Error(ErrorCode::Unsafe, "a link")}, Cause::Unsafe},
        {"a mismatch fetched whole again", {mismatch, mismatch}, Cause::Corrupt},
        {"headers or a body larger than accepted",
         {Error(ErrorCode::TooLarge, "заголовки ответа больше, чем принимает лаунчер")},
         Cause::Oversized},
    };
    for (const Case& c : cases) {
        SyncSchedule s = make(2);
        ASSERT_EQ(drain(s).size(), 2u);
        s.inLine(1);
        for (const Error& err : c.failures) {
            now += 1h;
            drain(s);
            s.failed(0, err);
        }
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
        EXPECT_EQ(s.next(std::stop_token{}), std::nullopt) << "the sync is over";
    }
}

TEST_F(Schedule, AFileGoneAfterItsInstallIsFetchedAgain) {
    SyncSchedule s = make(1);
    ASSERT_EQ(s.tryNext(), std::optional<std::size_t>(0));
    s.inLine(0);
    EXPECT_TRUE(s.snapshot().allInLine);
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
    std::optional<std::size_t> got = 99;
    std::thread waiter([&] { got = s.next(stop.get_token()); });
    s.failed(0, Error(ErrorCode::NotOnServer, "404"));
    s.retryGivenUp();  // the player's try: the waiting worker takes it
    waiter.join();
    EXPECT_EQ(got, std::optional<std::size_t>(0));

    s.failed(0, Error(ErrorCode::NotOnServer, "404"));
    std::thread stopped([&] { got = s.next(stop.get_token()); });
    stop.request_stop();
    stopped.join();
    EXPECT_EQ(got, std::nullopt);
}

TEST(SyncStatus, NamesTheCauseAndTheFile) {
    const Clock::time_point now{};
    std::vector<SyncTask> tasks(3);
    tasks[0].key = "Data/a.mpq";
    tasks[0].fullPath = "WoWClient/Data/a.mpq";
    tasks[1].key = "b.txt";
    tasks[1].fullPath = "WoWClient/b.txt";
    tasks[2].key = "c.txt";
    using T = SyncSchedule::Trouble;
    auto snap = [](std::vector<T> troubles, std::optional<Clock::time_point> paused = {},
                   Cause cause = Cause::NoConnection) {
        SyncSchedule::Snapshot s;
        s.troubles = std::move(troubles);
        s.pausedUntil = paused;
        s.pauseCause = cause;
        return s;
    };
    struct Case {
        SyncSchedule::Snapshot snapshot;
        std::optional<std::uint64_t> bytesShort;
        std::string text;
        bool clocksDiffer = false;
        std::uint64_t bytesKept = 0;
    };
    const Case cases[] = {
        {snap({}), {}, ""},
        {snap({}, now + 4500ms), {}, "нет связи с сервером, повтор через 5 с"},
        {snap({}, now + 1s, Cause::ServerFailing),
         {},
         "сервер временно не отвечает, повтор через 1 с"},
        {snap({{1, Cause::NotOnServer, true, {}}}), {}, "файла b.txt нет на сервере"},
        {snap({{0, Cause::Denied, true, {}}, {1, Cause::Corrupt, true, {}}}),
         {},
         "нет прав на запись: WoWClient/Data/a.mpq (и ещё файлов: 1)"},
        // A refusal blames no clock; only one signed with both clocks speaks of them.
        {snap({{2, Cause::Refused, true, {}}}), {}, "сервер отклоняет запрос файла c.txt"},
        {snap({{2, Cause::Refused, true, {}}}),
         {},
         "сервер отклоняет запрос файла c.txt (часы компьютера и сервера расходятся)",
         true},
        {snap({{1, Cause::Unusable, true, {}, "400 Bad Request"}}),
         {},
         "сервер не отдаёт файл b.txt: 400 Bad Request"},
        {snap({{1, Cause::Corrupt, true, {}}}), {}, "файл b.txt приходит с сервера повреждённым"},
        {snap({{1, Cause::Oversized, true, {}}}),
         {},
         "ответ сервера на файл b.txt больше, чем принимает лаунчер"},
        {snap({{0, Cause::DiskFull, false, now + 2s}}), 57 * 1024 * 1024 + 1,
         "не хватает места на диске: нужно ещё 58 МБ"},
        // Without sizes the need is not known: what was kept is said, and what to do.
        {snap({{0, Cause::DiskFull, false, now + 2s}}),
         {},
         "не хватает места на диске: освободите место, скачанное (5 МБ) сохранено",
         false,
         5 * 1024 * 1024},
        {snap({{0, Cause::Busy, false, now + 2s}}),
         {},
         "файл Data/a.mpq занят другой программой, повтор через 2 с"},
        {snap({{0, Cause::Busy, false, {}}}), {}, "файл Data/a.mpq занят другой программой"},
        {snap({{1, Cause::Vanished, false, now + 8s}}),
         {},
         "файл b.txt удалён другой программой, повтор через 8 с"},
        // The server out of reach says more than any one file.
        {snap({{1, Cause::NotOnServer, true, {}}}, now + 2s),
         {},
         "нет связи с сервером, повтор через 2 с"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(syncStatusText(c.snapshot, tasks, now, c.bytesShort, c.clocksDiffer, c.bytesKept),
                  c.text);
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

TEST(TimeLeft, AnAverageOfTheLastSecondsShownOnlyOnceItMeansSomething) {
    using namespace std::chrono_literals;
    const TimeLeft::Clock::time_point start{};
    constexpr std::uint64_t kMiB = 1024 * 1024;
    TimeLeft left;
    left.sample(start, 0);
    left.sample(start + 2s, 2 * kMiB);
    EXPECT_EQ(left.estimate(10 * kMiB), std::nullopt) << "too early to say";
    left.sample(start + 4s, 4 * kMiB);
    EXPECT_EQ(left.estimate(10 * kMiB), std::chrono::seconds(10));
    // The link slows to a quarter: within the window of 10 s the figure follows.
    for (int s = 5; s <= 20; ++s)
        left.sample(start + std::chrono::seconds(s), 4 * kMiB + (s - 4) * kMiB / 4);
    EXPECT_EQ(left.estimate(10 * kMiB), std::chrono::seconds(40));
    // Nothing moves: no figure rather than an absurd one.
    TimeLeft stalled;
    for (int s = 0; s <= 10; ++s) stalled.sample(start + std::chrono::seconds(s), kMiB);
    EXPECT_EQ(stalled.estimate(kMiB), std::nullopt);
    TimeLeft crawling;
    crawling.sample(start, 0);
    crawling.sample(start + 10s, 10);
    EXPECT_EQ(crawling.estimate(100 * kMiB), std::nullopt) << "beyond a day";
}

TEST(TimeLeft, TextInWholeUnitsWhateverTheLocale) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    const Case cases[] = {{0, "осталось ~5 с"},    {3, "осталось ~5 с"},
                          {41, "осталось ~45 с"},  {59, "осталось ~60 с"},
                          {60, "осталось ~1 мин"}, {89, "осталось ~1 мин"},
                          {90, "осталось ~2 мин"}, {5399, "осталось ~90 мин"},
                          {5400, "осталось ~2 ч"}, {86400, "осталось ~24 ч"}};
    for (const Case& c : cases)
        EXPECT_EQ(timeLeftText(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

TEST(DiskRoom, DownloadsUnderWayCountAgainstTheFreeSpace) {
    DiskRoom room;
    EXPECT_EQ(room.take(100, 250), 0u);
    EXPECT_EQ(room.take(100, 250), 0u);
    EXPECT_EQ(room.take(100, 250), 50u) << "the third would fill the disk with the other two";
    room.give(100);
    EXPECT_EQ(room.take(100, 250), 0u) << "room again once one has ended";
    EXPECT_EQ(room.take(60, 240), 20u) << "the disk itself got fuller meanwhile";
}

}  // namespace
}  // namespace launcher
