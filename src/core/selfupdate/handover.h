#pragma once

// The launcher's own update in three stages: download the server's build, let it take
// over the launcher file, start the launcher again.

#include <functional>
#include <stop_token>
#include <string>

#include "core/net/http_client.h"
#include "core/net/records.h"
#include "core/selfupdate/error_view.h"
#include "platform/launcher_files.h"
#include "platform/retry_policy.h"

namespace launcher {

// First stage, on a version mismatch: downloads the server's build to the hand-over file
// (checked against the record's digest, when it has one: a build with a release key takes
// records only from the release it verified, which always names the digest), starts it
// with "update" (and the launcher file's name, where it is not "wow_launcher.exe") and ends the
// process with status 0, the log saying so. When the download or its check fails, no file is left
// to start: shows the error and returns, offering `retry` when the failure may pass. A record
// without a build's address is refused as it is, never downloaded. `ownVersion`: this build's, for
// the log. `progress` is told the share of the build downloaded so far, from 0 to 1, a few times a
// second. `busyFile`: how long the hand-over file is tried again while another program holds it.
// `stop` (tests) ends a wait for the player's pause without a word.
void handOverToServerBuild(const HttpClient& client, const LauncherVersion& record,
                           const std::string& ownVersion, const RetryPolicy& busyFile,
                           ErrorView& view, const std::function<void(double)>& progress = nullptr,
                           std::function<void()> retry = nullptr, const std::stop_token& stop = {});

// Second stage, in the new build started with "update": copies the hand-over file over
// the launcher file `launcherFile` (on the disk before it is started; tried again under
// `busyFile` while the old process or a scanner holds it), starts that, marked as coming
// from a hand-over, and ends the process. Returns when the copy fails.
void takeOverLauncherFile(const char* ownVersion, const RetryPolicy& busyFile,
                          const std::string& launcherFile = kLauncherFile);

// Third stage, at every start: removes a leftover hand-over file, printing why not, and
// the work files that an interrupted copy or download left beside the launcher.
void removeHandOverFile();

}  // namespace launcher
