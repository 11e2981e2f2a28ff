#pragma once

// The launcher file this process runs from, which a hand-over replaces.

#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// On Windows the launcher file ("wow_launcher.exe"). On Linux, where players start the
// binary under its own name ("./wow_launcher"), that name when the binary lies in the
// working folder; "wow_launcher.exe" otherwise (a binary elsewhere is not the launcher
// folder's to replace).
std::string ownLauncherFile();

// `name` as the launcher file a hand-over's second stage was told to replace: a plain
// file name in the working folder, never a path; none for anything else.
std::optional<std::string> launcherFileNamed(std::string_view name);

}  // namespace launcher
