#pragma once

#include <chrono>
#include <span>
#include <string>

#include "platform/retry_policy.h"

namespace launcher {

// What a build knows of itself.
struct LauncherBuild {
    std::string version;                     // compared with the server's as exact text
    std::span<const unsigned char> gameExe;  // the game executable it carries
    // An Ed25519 public key (PEM or hex): when set, the launcher takes only releases signed
    // by its private half (or a key it rotated to), and from them only what they name: the
    // file list, the build it hands over to, the next version. Empty: a development build,
    // which takes the server's records as they come.
    std::string releaseKey;
    // Made for development and tests, not for players (the log's first line says so).
    bool development = false;
    // How long a new build started for the hand-over waits for the old one to end.
    std::chrono::milliseconds handOverWait{2000};
    // How long a file another program holds is tried again before the player is told.
    RetryPolicy busyFile{};
};

}  // namespace launcher
