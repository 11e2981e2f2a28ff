#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace launcher {

// The files the launcher works on, relative to its working directory, which it takes to
// be its own folder. Every process of a hand-over sees the same names.

namespace files_detail {

// The texts joined at compile time, so that a name is spelled once.
template <std::size_t... N>
constexpr auto joined(const char (&... parts)[N]) {
    std::array<char, (N + ...) - sizeof...(N) + 1> out{};
    std::size_t at = 0;
    auto append = [&](const char* part, std::size_t length) {
        for (std::size_t i = 0; i + 1 < length; ++i) out[at++] = part[i];
    };
    (append(parts, N), ...);
    return out;
}

inline constexpr char kClientName[] = "WoWClient";
inline constexpr auto kClientFolderText = joined("./", kClientName, "/");
inline constexpr char kGameName[] = "Wow.exe";
inline constexpr auto kGameExecutableText = joined("./", kClientName, "/", kGameName);

}  // namespace files_detail

// The game client folder ("WoWClient", and as the prefix of a path "./WoWClient/") and
// the game executable in it ("Wow.exe", and from the launcher's folder
// "./WoWClient/Wow.exe").
inline constexpr const char* kClientFolderName = files_detail::kClientName;
inline constexpr const char* kGameFileName = files_detail::kGameName;
inline constexpr const char* kClientFolder = files_detail::kClientFolderText.data();
inline constexpr const char* kGameExecutable = files_detail::kGameExecutableText.data();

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
