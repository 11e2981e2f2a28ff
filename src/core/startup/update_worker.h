#pragma once

// What a start does before Play: the version check (and the hand-over to a new build) or
// the sync of the client, reported to the window.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "core/net/records.h"
#include "core/selfupdate/error_view.h"
#include "core/startup/background_preload.h"
#include "core/startup/launcher_build.h"
#include "core/startup/start_options.h"
#include "core/sync/file_sources.h"
#include "core/sync/preload.h"
#include "core/sync/sync_view.h"

namespace launcher {

// A client just made whole, and what may follow it in the background: the list it is
// whole by, where its files come from, the next version as far as the launcher knows it,
// and where the client is. The pre-load starts from just that.
using WholeClientFacts = PreloadStart;

// Called when a run ends with the client whole (Play enabled).
using WholeClient = std::function<void(const WholeClientFacts& facts)>;

// The update worker, the launcher's start-up sequence after the window. A build with a
// release key takes the server's signed release and only what it names: it hands over to
// the build the release names, or repairs the game executable and brings the client folder of
// `install` in line with the list the release names; a release it refuses (not signed by its key,
// older than one it took, expired) is said in the window and the log, and a client whole on
// the release it took before stays playable. A build without one (development) asks for the
// server's version record and list as they come. Play is enabled once the client is whole.
// `stop` (tests) ends a sync that has not come to its end. `alsoAgain` is called, besides
// the start, when the player asks for another try (the news, which a server out of reach
// did not give either).
void runUpdateWorker(const HttpClient& client, const LauncherBuild& build,
                     const ClientInstall& install, const StartOptions& start, SyncView& syncView,
                     ErrorView& errorView, const std::stop_token& stop = {},
                     const std::function<void()>& alsoAgain = nullptr,
                     const WholeClient& whenWhole = nullptr);

// How far a check of the client reads.
enum class CheckDepth {
    // "Проверить файлы": every listed file is read whatever the digest cache says, and
    // the status line ends saying how many were checked and mended.
    EveryFile,
    // A file went missing while the launcher was open (Play found no game): what the
    // digest cache cannot vouch for is read, as at a start.
    Missing,
};

// A check asked for once the client is whole: the release or list asked again as a start
// does, what is wrong mended in the same run (as a patch where it can), Play back once the
// client is whole.
void runFileCheck(const HttpClient& client, const LauncherBuild& build,
                  const ClientInstall& install, SyncView& view, const std::stop_token& stop = {},
                  const WholeClient& whenWhole = nullptr, CheckDepth depth = CheckDepth::EveryFile);

}  // namespace launcher
