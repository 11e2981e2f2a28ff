#pragma once

#include <filesystem>
#include <string_view>

namespace launcher {

// Writes one diagnostic line to standard output: whole, flushed, safe from any thread.
// Control characters in it (a line end among them) are written as a visible mark.
void printLine(std::string_view line);

// Writes the local date and time and `message` as one line to standard error (the
// fatal line, which ends the process right after).
void printStampedErrorLine(std::string_view message);

// From now on every line written here also goes to `path` (UTF-8), each after the local
// date and time ("2026/12/15 07:52:09 "), so that a player without a console can find
// them. A log over 1 MiB is first moved to `path` + ".1", replacing it. On Windows the
// standard streams then write their bytes unchanged, lines ending in "\n" as elsewhere.
void startLogFile(const std::filesystem::path& path);

// The local date and time as the log and the fatal line write it: "YYYY/MM/DD HH:MM:SS ".
std::string timestampPrefix();

}  // namespace launcher
