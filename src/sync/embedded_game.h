#pragma once

namespace launcher {

inline constexpr const char* kClientFolder = "./WoWClient/";

// Writes the game executable built into the launcher to "./WoWClient/Wow.exe" (folders
// 0777, file created 0666, 0755 once complete). Failures leave no trace: a damaged copy
// is found and written again at the next start.
void extractWowExe();

}  // namespace launcher
