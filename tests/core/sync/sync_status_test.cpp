/*
 * Checks the status line built from a schedule's snapshot, the tasks and the present time. The
 * snapshots are filled by hand, so no schedule runs and each row sets just the trouble, pause or
 * extra figure its text depends on. Troubles refer to tasks by index, which is how a cause gets
 * its file name.
 */
#include "core/sync/sync_status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/sync/sync_schedule.h"
#include "core/sync/sync_task.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;
using Clock = SyncSchedule::Clock;

TEST(SyncStatus, NamesTheCauseAndTheFile) {
    const Clock::time_point now{};
    std::vector<SyncTask> tasks(3);
    tasks[0].key = "Data/a.mpq";
    tasks[0].fullPath = "WoWClient/Data/a.mpq";
    tasks[1].key = "b.txt";
    tasks[1].fullPath = "WoWClient/b.txt";
    // No full path is needed here: a refusal names the key, while missing write permission, used
    // with task 0, names the path on disk.
    tasks[2].key = "c.txt";
    using T = SyncSchedule::Trouble;
    // The cause counts only along with a pause time; without one the text comes from the troubles.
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
        // Empty means the need is unknown, and the disk text then speaks of `bytesKept` instead.
        std::optional<std::uint64_t> bytesShort;
        std::string text;
        bool clocksDiffer = false;
        std::uint64_t bytesKept = 0;
    };
    // Remaining time and missing space are rounded up, so neither is understated: 4500 ms reads as
    // 5 с, and 57 MiB plus one byte as 58 МБ. A trouble lists its entry, its cause, whether it was
    // given up, when it is tried again and an optional detail from the server. With two troubles
    // the first is named and the other only counted. A busy file with no retry time gets no
    // countdown.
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
