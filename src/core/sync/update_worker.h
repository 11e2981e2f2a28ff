#pragma once

#include "core/net/http_client.h"
#include "core/selfupdate/error_view.h"
#include "core/selfupdate/handover.h"
#include "core/selfupdate/startup_args.h"
#include "core/sync/sync_view.h"

namespace launcher {

// The update worker, the launcher's whole start-up sequence after the window: hands over
// to the server's build when the versions differ; otherwise repairs the game executable,
// brings the client folder in line with the server's list and enables Play at the end.
void runUpdateWorker(const HttpClient& client, const LauncherBuild& build,
                     const StartOptions& start, SyncView& syncView, ErrorView& errorView);

// The file sync alone: the game executable, the list, the files, then Play.
void syncClient(const HttpClient& client, const LauncherBuild& build, const StartOptions& start,
                SyncView& view);

}  // namespace launcher
