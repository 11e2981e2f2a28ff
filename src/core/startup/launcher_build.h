#pragma once

#include <span>
#include <string>

namespace launcher {

// What a build knows of itself.
struct LauncherBuild {
    std::string version;                     // compared with the server's as exact text
    std::span<const unsigned char> gameExe;  // the game executable it carries
    // An Ed25519 public key (PEM or hex): when set, a new build is taken only with a
    // record signed by its private half. Empty: no signature is asked for.
    std::string updatePublicKey;
};

}  // namespace launcher
