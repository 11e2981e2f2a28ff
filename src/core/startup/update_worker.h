#pragma once

// What a start does before Play: the version check (and the hand-over to a new build) or
// the sync of the client, reported to the window.

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "core/net/records.h"
#include "core/selfupdate/error_view.h"
#include "core/startup/launcher_build.h"
#include "core/startup/start_options.h"
#include "core/sync/sync_view.h"

namespace launcher {

// Called when a run ends with the client whole (Play enabled): the list it is whole by and
// the version record's mirrors, for what may follow in the background.
using WholeClient =
    std::function<void(const FileList& list, const std::vector<std::string>& mirrors)>;

// The update worker, the launcher's start-up sequence after the window: asks the server
// for its version; hands over to the server's build when they differ, and otherwise
// repairs the game executable, brings the client folder in line with the server's list
// and enables Play once it is. `stop` (tests) ends a sync that has not come to its end.
// `alsoAgain` is called, besides the start, when the player asks for another try from the
// dialog (the news, which a server out of reach did not give either).
void runUpdateWorker(const HttpClient& client, const LauncherBuild& build,
                     const StartOptions& start, SyncView& syncView, ErrorView& errorView,
                     const std::stop_token& stop = {},
                     const std::function<void()>& alsoAgain = nullptr,
                     const WholeClient& whenWhole = nullptr);

// "Проверить файлы", asked for by the player once the client is whole: every listed file
// is read again whatever the digest cache says, what is wrong is mended in the same run
// (as a patch where it can), Play comes back once the client is whole, and the status line
// says how many files were checked and mended.
void runFileCheck(const HttpClient& client, const LauncherBuild& build, SyncView& view,
                  const std::stop_token& stop = {}, const WholeClient& whenWhole = nullptr);

}  // namespace launcher
