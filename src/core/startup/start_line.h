#pragma once

#include <string>

namespace launcher {

// The line that opens each start in the log, so that a player's log says what wrote it:
// "Morvek WoW Launcher <version>, сервер <origin>, <system> <kernel>, папка <working folder>",
// with " (сборка для разработки)" after the version for a `development` build. Nothing
// secret goes into it.
std::string startLine(const std::string& version, bool development,
                      const std::string& serverOrigin);

// What the launcher tells the server of itself: "MorvekLauncher/<version> (<system>)".
std::string userAgent(const std::string& version);

}  // namespace launcher
