#pragma once

#include <string>

#include "platform/launcher_files.h"

namespace launcher {

// How this process was started.
struct StartOptions {
    // The first argument is exactly "update": a new build that must take over the
    // launcher file (the second stage of the hand-over).
    bool takeOver = false;
    // The launcher file it takes over: the second argument when the first stage named one
    // (a Linux binary under its own name), else "wow_launcher.exe".
    std::string launcherFile = kLauncherFile;
    // Started by the second stage of a hand-over, as the build it installed: it does not
    // hand over again in this run.
    bool afterHandOver = false;
    // "--verify": check every client file in full, whatever the digest cache says.
    bool verifyAll = false;
};

// True when the first argument after the program's name is exactly "update".
bool isHandOverStart(int argc, const char* const* argv);

// Reads the command line and the hand-over's mark in the environment, and removes the
// mark so that the game never sees it. Call before any thread starts.
StartOptions readStartOptions(int argc, const char* const* argv, const char* ownVersion);

}  // namespace launcher
