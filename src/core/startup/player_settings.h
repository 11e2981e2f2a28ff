#pragma once

// The player's settings, kept in launcher.ini beside the launcher (an operator may ship one
// with the .exe):
//
//   [download]
//   speed_limit_kb=1024   ; KB/s as the speed label counts them (1,024 bytes); 0 or absent: no cap
//
// and how a Windows game starts on Linux ([game], [game.environment]: game_settings.h).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/game_settings.h"
#include "platform/error.h"

namespace launcher {

struct PlayerSettings {
    std::uint64_t speedLimitKb = 0;  // 0: no cap
    GameSettings game;

    bool operator==(const PlayerSettings&) const = default;
};

// More than any line carries: a value above it is no speed of ours.
inline constexpr std::uint64_t kLargestSpeedLimitKb = std::uint64_t{10} * 1024 * 1024;  // 10 GB/s

// Reads the text of such a file. What makes no sense (a value that is not a count of KB/s,
// a line that is no setting) is left out, each with a line in `complaints`; unknown
// sections and keys are someone else's and left alone.
PlayerSettings readPlayerSettings(std::string_view text, std::vector<std::string>& complaints);

// The file's text with `settings` in it, every other line kept as it was.
std::string withPlayerSettings(std::string_view text, const PlayerSettings& settings);

// The settings in `file`; none, with one log line, when it cannot be read or holds
// something that makes no sense (never an error dialog). No file: the defaults, silently.
PlayerSettings loadPlayerSettings(const std::filesystem::path& file);

// Writes `settings` into `file`, keeping the rest of it, atomically.
Status savePlayerSettings(const std::filesystem::path& file, const PlayerSettings& settings);

// The text with [game] client_folder set to `folder` (in double quotes, so that ";" and
// "#" stay part of the name); empty: the line removed (the default folder).
std::string withClientFolder(std::string_view text, const std::string& folder);
Status saveClientFolder(const std::filesystem::path& file, const std::string& folder);

}  // namespace launcher
