#pragma once

// One attempt at one entry of the file list: the check, then the patch or the download
// over the origins, then the install (sync_entries.h runs the attempts of a whole list).

#include <functional>
#include <optional>
#include <stop_token>

#include "core/failure/failure.h"
#include "core/sync/sync_run.h"
#include "core/sync/sync_task.h"
#include "platform/error.h"
#include "platform/file.h"

namespace launcher {

// What one attempt at an entry came to.
struct EntryOutcome {
    enum Kind {
        InLine,   // the file has the listed digest (or the entry is not to be written)
        Placing,  // verified, waiting for its place, which another program holds
        Failed,
    } kind = InLine;
    bool fetched = false;        // InLine: the file was put in place by this attempt
    std::optional<Error> error;  // Failed: why
    Decision decision;           // Failed: the table's on `error`, made once
};

// The check of an entry: none when it is in line (its file has the listed digest, or the
// entry is never to be written), else what stood at its place (all zero: nothing).
std::optional<FileInfo> checkEntry(const SyncTask& task, SyncRun& run);

// One attempt at bringing an entry in line: a file that is missing or whose digest
// differs is downloaded (continuing a partial file of the same digest). When it is
// Placing, `placed` is called later, once, with what came of putting it in place. A digest
// mismatch counts as the second when the file's last attempt ended with one (run.memory).
// `fetching` is called when the file is found out of line, before anything is fetched.
// `seen`: what a check made just before found at the file's place (then not checked
// again); the download goes by it to see whether another launcher put the file in place.
// `stop` ends its transfers (Paused, the partial file kept).
EntryOutcome attemptEntry(const SyncTask& task, SyncRun& run,
                          std::function<void(EntryOutcome)> placed,
                          const std::function<void()>& fetching = nullptr,
                          std::optional<FileInfo> seen = std::nullopt,
                          const std::stop_token& stop = {});

}  // namespace launcher
