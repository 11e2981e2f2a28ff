#pragma once

namespace launcher {

inline constexpr const char* kGameExecutable = "./WoWClient/Wow.exe";

// The Play action: starts the game detached; the launcher stays open.
void launchGame();

}  // namespace launcher
