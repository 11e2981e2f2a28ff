#pragma once

// The short Russian line that tells the player why the sync is not done: the server out
// of reach, a full disk, a file held or refused. Empty while all goes well.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sync/sync_schedule.h"
#include "core/sync/sync_task.h"

namespace launcher {

// `bytesShort`: how much more room the files waiting for disk space need, when known;
// `bytesKept`: what their partial files hold, said when the need is not known.
// `clocksDiffer`: refused requests were signed with both the player's and the server's time.
std::string syncStatusText(const SyncSchedule::Snapshot& snapshot,
                           const std::vector<SyncTask>& tasks, SyncSchedule::Clock::time_point now,
                           std::optional<std::uint64_t> bytesShort, bool clocksDiffer = false,
                           std::uint64_t bytesKept = 0);

// "нет связи с сервером, повтор через N с" (or the server failing) while every download
// waits until `until`.
std::string pauseStatusText(Cause cause, SyncSchedule::Clock::time_point until,
                            SyncSchedule::Clock::time_point now);

}  // namespace launcher
