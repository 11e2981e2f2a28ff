#pragma once

namespace launcher {

// The files the launcher works on, relative to its working directory, which it takes to
// be its own folder. Every process of a hand-over sees the same names.

// The game client folder's name when the player chose none (ClientInstall holds the one
// in use), and the game executable in it.
inline constexpr const char* kClientFolderName = "WoWClient";
inline constexpr const char* kGameFileName = "Wow.exe";

// The launcher's own file, and where a new build waits to take its place.
inline constexpr const char* kLauncherFile = "wow_launcher.exe";
inline constexpr const char* kHandOverFile = "wow_launcher.exe.new.exe";

// Every line the launcher prints, with the date and time: a GUI program has no console.
inline constexpr const char* kLogFile = "launcher.log";

// The digests of the client files as last read, so an unchanged client is not read again.
inline constexpr const char* kDigestCacheFile = "wow_launcher.digests";

// The digests of the files fetched ahead for the next version as they were verified, so
// that the pre-load's rounds and the switch do not read them again.
inline constexpr const char* kHeldDigestsFile = "wow_launcher.held";

// The files of the list the launcher last went by, so that those a later list no longer
// names can be removed.
inline constexpr const char* kListedFilesFile = "wow_launcher.listed";

// What this launcher wrote into the client folder, with the digests it wrote: the only
// files a later list may retire.
inline constexpr const char* kInstalledFilesFile = "wow_launcher.installed";

// The releases the launcher accepted: the highest number, the key they are signed with
// now, the last one as served (an older signed release offered again is refused).
inline constexpr const char* kReleaseStateFile = "wow_launcher.release";

// The player's settings (the speed cap), which an operator may also ship with the .exe.
inline constexpr const char* kPlayerSettingsFile = "launcher.ini";

// The first argument that starts a new build as the second stage of the hand-over (how
// long it waits for the old process to end is a build setting: LauncherBuild).
inline constexpr const char* kHandOverMarker = "update";

}  // namespace launcher
