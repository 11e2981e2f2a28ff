// The window's figures through trouble, read every second of an injected clock: the
// amount never shrinks, the bar never moves back, and no time left is shown while nothing
// flows. Real partial files on disk stand for the bytes that came.
#include "core/sync/sync_report.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/download/signed_download.h"
#include "core/failure/failure.h"
#include "core/net/records.h"
#include "core/texts/status_line.h"
#include "support/recording_view.h"
#include "support/schedule_failure.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t kMiB = 1024 * 1024;

class SyncReportFigures : public ::testing::Test, public test::TempDirFixture {
protected:
    SyncReportFigures() {
        for (int i = 0; i < 8; ++i) {
            SyncTask task;
            task.key = "f" + std::to_string(i) + ".mpq";
            task.fullPath = "WoWClient/" + task.key;
            task.target = task.fullPath;
            task.inside = true;
            task.digest = std::string(63, '0') + std::to_string(i);
            task.size = 10 * kMiB;
            tasks.push_back(task);
        }
        std::filesystem::create_directories("WoWClient");
    }

    // Entry `i`'s partial file now holds `bytes`.
    void holds(std::size_t i, std::uint64_t bytes) {
        std::filesystem::path partial = *tasks[i].partial();
        test::writeFile(partial, "");
        std::filesystem::resize_file(partial, bytes);
    }

    std::vector<SyncTask> tasks;
    SyncSchedule::Clock::time_point now{};
};

// The bar's value and the amount, as the view was last told.
struct Shown {
    double bar;
    std::string amount;
};

TEST_F(SyncReportFigures, NeverBackAndNoTimeLeftWhileNothingFlows) {
    HttpClient client(test::TestServer().settings());  // asks nothing
    test::RecordingView view;
    ByteCounter downloaded{0};
    SyncRun run(client, view, downloaded, {.install = ClientInstall::besideLauncher()});
    auto schedule = std::make_shared<SyncSchedule>(
        tasks.size(), Backoff{}, [] { return 0.5; }, [this] { return now; });
    SyncReport report(run, tasks, schedule);
    for (std::size_t i = 0; i < tasks.size(); ++i) report.fetching(i);
    report.checked();

    std::vector<Shown> seen;
    auto second = [&] {
        now += 1s;
        report.update();
        std::lock_guard lock(view.mutex);
        if (!view.progress.empty()) seen.push_back({view.progress.back(), view.details.back()});
    };
    auto amountOf = [](const std::string& text) {
        std::smatch m;
        std::regex_search(text, m, std::regex("^([0-9.]+) из ([0-9.]+) МБ"));
        return m.empty() ? -1.0 : std::stod(m[1]);
    };

    // Five downloads under way, 1 MiB a second each, for eight seconds.
    std::vector<std::size_t> taken;
    for (int i = 0; i < 5; ++i) {
        taken.push_back(*schedule->tryNext());
        report.fetchBegins(taken.back());
    }
    for (int s = 1; s <= 8; ++s) {
        for (std::size_t i : taken) holds(i, static_cast<std::uint64_t>(s) * kMiB);
        second();
    }
    ASSERT_NE(seen.back().amount.find("из 80 МБ"), std::string::npos)
        << "everything the check found, from the start: " << seen.back().amount;
    EXPECT_NE(seen.back().amount.find("осталось ~"), std::string::npos) << seen.back().amount;

    // The server goes away: every download fails and waits; their partial files stay.
    const std::size_t beforeOutage = seen.size();
    for (std::size_t i : taken)
        test::failAttempt(*schedule, i, Error(ErrorCode::Network, "Connection reset"));
    for (int s = 0; s < 20; ++s) second();
    for (std::size_t k = beforeOutage + 2; k < seen.size(); ++k)
        EXPECT_EQ(seen[k].amount.find("осталось"), std::string::npos)
            << "no end promised while nothing flows: " << seen[k].amount;

    // Back: four of them end, the fifth is whole but its place is held by another program.
    now += 60s;
    taken.clear();
    for (int i = 0; i < 5; ++i) {
        taken.push_back(*schedule->tryNext());
        report.fetchBegins(taken.back());
    }
    for (std::size_t k = 0; k < 4; ++k) {
        holds(taken[k], 10 * kMiB);
        schedule->inLine(taken[k]);
        report.cameInLine(taken[k]);
        second();
    }
    holds(taken[4], 10 * kMiB);
    schedule->waitingForPlace(taken[4]);
    for (int s = 0; s < 10; ++s) second();
    EXPECT_EQ(seen.back().amount.find("осталось"), std::string::npos) << seen.back().amount;
    EXPECT_LT(seen.back().bar, 1.0) << "full only once the client is whole";

    for (std::size_t k = 1; k < seen.size(); ++k) {
        EXPECT_GE(seen[k].bar, seen[k - 1].bar) << "second " << k;
        EXPECT_GE(amountOf(seen[k].amount), amountOf(seen[k - 1].amount))
            << seen[k - 1].amount << " then " << seen[k].amount;
    }
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

// Sizes from the list are outside input: none wraps a total, and one no client file could
// have makes its file given up with a named cause, never a wait for disk room.
TEST(ListedSizes, NoneWrapsATotalOrWaitsForEver) {
    struct Case {
        const char* size;  // as the list writes it
        bool taken;        // as a size; else the file is given up
    };
    const Case cases[] = {{"0", true},
                          {"4096", true},
                          {"1099511627776", true},  // 1 TiB
                          {"1099511627777", false},
                          {"1000000000000000", false},       // 10^15
                          {"9223372036854775808", false},    // 2^63
                          {"18446744073709551615", false}};  // 2^64 - 1
    for (const Case& c : cases) {
        std::string body = std::string(R"({"files":{"a.bin":")") + std::string(64, 'a') +
                           R"("},"sizes":{"a.bin":)" + c.size + "}}";
        Result<FileList> list = readFileList(body);
        ASSERT_TRUE(list.ok()) << c.size;
        std::vector<SyncTask> tasks = tasksFor(list.value(), ClientInstall::besideLauncher());
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].size.has_value(), c.taken) << c.size;
        EXPECT_EQ(tasks[0].impossibleSize.has_value(), !c.taken) << c.size;
    }
    Error wrong(ErrorCode::TooLarge, "список сервера даёт файлу размер ...");
    Decision d = decide(wrong);
    EXPECT_FALSE(d.passes);
    EXPECT_EQ(status_line::givenUp(d.cause, "a.bin", "WoWClient/a.bin", "", false),
              "ответ сервера на файл a.bin больше, чем принимает лаунчер");
}

TEST_F(SyncReportFigures, TotalsNearTheTopOfTheRangeDoNotWrap) {
    HttpClient client(test::TestServer().settings());
    test::RecordingView view;
    ByteCounter downloaded{0};
    SyncRun run(client, view, downloaded, {.install = ClientInstall::besideLauncher()});
    tasks.resize(2);
    tasks[0].size = std::uint64_t{1} << 63;
    tasks[1].size = (std::uint64_t{1} << 63) + 5;  // the two sum past 2^64
    auto schedule = std::make_shared<SyncSchedule>(
        tasks.size(), Backoff{}, [] { return 0.5; }, [this] { return now; });
    SyncReport report(run, tasks, schedule);
    report.fetching(0);
    report.fetching(1);
    report.checked();
    std::size_t first = *schedule->tryNext();
    report.fetchBegins(first);
    holds(first, 3 * kMiB);
    now += 1s;
    report.update();
    std::lock_guard lock(view.mutex);
    ASSERT_FALSE(view.progress.empty());
    EXPECT_LT(view.progress.back(), 0.01) << "3 MiB of an enormous set: no wrap to near full";
    EXPECT_TRUE(view.details.back().starts_with("3 из ")) << view.details.back();
}

// What the status line offers the player: "Повторить сейчас" while a wait counts down,
// "Повторить" for files given up, and nothing for files refused for want of rights in a
// launcher folder that takes no file at all (the line names the folder instead).
TEST_F(SyncReportFigures, TheStatusOffersWhatCanHelp) {
    struct Case {
        const char* name;
        Error failure;
        bool folderWritable;
        const char* said;  // the status line begins so
        bool offered;
    };
    const Case cases[] = {
        {"no connection", Error(ErrorCode::Network, "Connection refused"), true,
         "нет связи с сервером, повтор через ", true},
        {"a file held", Error(ErrorCode::Busy, "rename: held"), true, "файл f0.mpq занят", true},
        {"no rights for a file", Error(ErrorCode::AccessDenied, "Permission denied"), true,
         "нет прав на запись: WoWClient/f0.mpq", true},
        {"no rights in the launcher's folder", Error(ErrorCode::AccessDenied, "Permission denied"),
         false, "папка лаунчера закрыта для записи: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client(test::TestServer().settings());  // asks nothing
        test::RecordingView view;
        ByteCounter downloaded{0};
        int probes = 0;
        SyncRun run(client, view, downloaded,
                    {.install = ClientInstall::besideLauncher(),
                     .folderWritable = [&c, &probes](const std::filesystem::path&) {
                         ++probes;
                         return c.folderWritable;
                     }});
        auto schedule = std::make_shared<SyncSchedule>(
            tasks.size(), Backoff{}, [] { return 0.5; }, [this] { return now; });
        SyncReport report(run, tasks, schedule);
        for (std::size_t i = 0; i < tasks.size(); ++i) ASSERT_TRUE(schedule->tryNext());
        report.checked();
        test::failAttempt(*schedule, 0, c.failure);
        for (std::size_t i = 1; i < tasks.size(); ++i) schedule->inLine(i);
        for (int second = 0; second < 3; ++second) report.update();
        EXPECT_LE(probes, 1) << "the folder is probed once, not at every update";
        std::lock_guard lock(view.mutex);
        ASSERT_FALSE(view.statuses.empty());
        EXPECT_TRUE(view.statuses.back().starts_with(c.said)) << view.statuses.back();
        EXPECT_EQ(static_cast<bool>(view.retry), c.offered);
    }
}

}  // namespace
}  // namespace launcher
