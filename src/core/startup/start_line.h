#pragma once

#include <string>

namespace launcher {

// The line that opens each start in the log, so that a player's log says what wrote it:
// "Morvek WoW Launcher <version>, сервер <origin>, <system> <kernel>, папка <working folder>".
// Nothing secret goes into it.
std::string startLine(const std::string& version, const std::string& serverOrigin);

}  // namespace launcher
