#pragma once

#include <string>

#include "server/http_client.h"
#include "server/records.h"
#include "shell/launcher_view.h"

namespace launcher {

inline constexpr const char* kLauncherFile = "wow_launcher.exe";
inline constexpr const char* kHandOverFile = "wow_launcher.exe.new.exe";
inline constexpr const char* kHandOverMarker = "update";

// First stage, on a version mismatch: downloads the server's build to the hand-over file,
// starts it with "update" and ends the process with status 0. When the download fails,
// shows the error and returns.
void handOverToServerBuild(const HttpClient& client, const LauncherVersion& version,
                           LauncherView& view);

// Second stage, in the new build started with "update": copies the hand-over file over
// the launcher file, starts that and ends the process. Returns when the copy fails.
void renameFile();

// Third stage, at every start: removes a leftover hand-over file, printing why not.
void removeHandOverFile();

}  // namespace launcher
