#pragma once

#include <string>

#include "core/startup/launcher_build.h"
#include "platform/client_install.h"

namespace launcher::test {

// The build the core tests run as: the project's version, the stand-in game as the game
// executable it carries, no update key, the release waits.
LauncherBuild testBuild();

// The game executable in the default client folder: "./WoWClient/Wow.exe".
inline std::string gamePath() {
    return ClientInstall::besideLauncher().gamePath();
}

// The game executable testBuild() carries, as text.
std::string testGameBytes();

}  // namespace launcher::test
