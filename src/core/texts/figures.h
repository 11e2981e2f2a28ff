#pragma once

// How the player reads amounts and times, in the window and the log, whatever the
// user's locale: megabytes, the speed, the time left. Every such figure is made here.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace launcher {

// "0.1 МБ", "340 МБ": with one decimal under 10 MiB, where whole megabytes say little.
std::string megabytesShown(std::uint64_t bytes);
// "3.5 из 8.0 МБ": what came of a whole, with one decimal while the whole is under 10 MiB.
std::string megabytesOf(std::uint64_t done, std::uint64_t total);
// "57 МБ", rounded up: a need (room on the disk) never shows smaller than it is.
std::string megabytesRoundedUp(std::uint64_t bytes);

// "%d B/s", "%.2f KB/s", "%.2f MB/s" or "%.2f GB/s" in powers of 1,024.
std::string formatSpeed(std::int64_t bytesPerSec);

// "осталось ~40 с", "осталось ~3 мин", "осталось ~2 ч".
std::string timeLeftText(std::chrono::seconds left);

// The bar's figures while files come: "3.5 из 8.0 МБ · осталось ~40 с" (the time left
// once it is known), or "3.5 из 8.0 МБ · пауза" while the player has paused them.
std::string barFigures(std::uint64_t done, std::uint64_t total,
                       std::optional<std::chrono::seconds> left);
std::string barFiguresPaused(std::uint64_t done, std::uint64_t total);

// "03.01.2027": the day of a time (Unix seconds), in UTC.
std::string calendarDate(std::int64_t unixSeconds);

}  // namespace launcher
