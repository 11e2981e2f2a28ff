#pragma once

// The run over every entry of a file list: each checked first, then fetched by workers over
// a schedule until every entry is in line.

#include <cstddef>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/sync/sync_run.h"
#include "core/sync/sync_task.h"

namespace launcher {

// What a whole sync did.
struct SyncSummary {
    std::size_t listed = 0;   // entries checked
    std::size_t fetched = 0;  // of those, fetched (mended)
};

// Brings every entry in line, at most `run.choices.filesInWork` at once (five unless the
// caller chose otherwise), trying again what failed for a cause
// that may pass and telling the view why it waits. What it did once every entry is in
// line; none when `stop` was asked for first.
std::optional<SyncSummary> syncEntries(const std::vector<SyncTask>& tasks, SyncRun& run,
                                       const std::stop_token& stop = {});

}  // namespace launcher
