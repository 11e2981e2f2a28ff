#pragma once

#include <chrono>

namespace launcher {

// The files the launcher works on, relative to its working directory, which it takes to
// be its own folder. Every process of a hand-over sees the same names.

// The game client folder and the game executable in it.
inline constexpr const char* kClientFolder = "./WoWClient/";
inline constexpr const char* kClientFolderName = "WoWClient";
inline constexpr const char* kGameExecutable = "./WoWClient/Wow.exe";

// The launcher's own file, and where a new build waits to take its place.
inline constexpr const char* kLauncherFile = "wow_launcher.exe";
inline constexpr const char* kHandOverFile = "wow_launcher.exe.new.exe";

// Every line the launcher prints, with the date and time: a GUI program has no console.
inline constexpr const char* kLogFile = "launcher.log";

// The digests of the client files as last read, so an unchanged client is not read again.
inline constexpr const char* kDigestCacheFile = "wow_launcher.digests";

// The files of the list the launcher last went by, so that those a later list no longer
// names can be removed.
inline constexpr const char* kListedFilesFile = "wow_launcher.listed";

// The player's settings (the speed cap), which an operator may also ship with the .exe.
inline constexpr const char* kPlayerSettingsFile = "launcher.ini";

// The first argument that starts a new build as the second stage of the hand-over (how
// long it waits for the old process to end is a build setting: LauncherBuild).
inline constexpr const char* kHandOverMarker = "update";

}  // namespace launcher
