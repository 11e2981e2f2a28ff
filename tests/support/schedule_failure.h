#pragma once

// A failed attempt as the sync's schedule hears of it: with the table's decision on it.

#include <cstddef>

#include "core/failure/failure.h"
#include "core/sync/sync_schedule.h"
#include "platform/error.h"

namespace launcher::test {

inline void failAttempt(SyncSchedule& schedule, std::size_t entry, const Error& err) {
    schedule.failed(entry, err, decide(err));
}

}  // namespace launcher::test
