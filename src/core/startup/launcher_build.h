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
    // An Ed25519 public key (PEM or hex): when set, a new build is taken only with a
    // record signed by its private half. Empty: no signature is asked for.
    std::string updatePublicKey;
    // How long a new build started for the hand-over waits for the old one to end.
    std::chrono::milliseconds handOverWait{2000};
    // How long a file another program holds is tried again before the player is told.
    RetryPolicy busyFile{};
};

}  // namespace launcher
