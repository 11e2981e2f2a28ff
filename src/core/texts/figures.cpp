/*
 * Turns byte counts, speeds and durations into the figures the player reads. Fractions pass
 * through one to_chars helper, which ignores the locale, and the unit is added afterwards. The
 * bar's texts are put together from megabytesOf and timeLeftText, so a change there reaches the
 * bar too.
 */
#include "core/texts/figures.h"

#include <algorithm>
#include <charconv>

namespace launcher {

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * 1024;
constexpr std::uint64_t kGiB = kMiB * 1024;
constexpr std::uint64_t kDecimalsBelow = 10 * kMiB;

// `value` with `decimals` digits after the point, never a comma.
std::string fixed(double value, int decimals) {
    // The largest 64-bit byte count is 14 digits of MiB, well within this buffer. to_chars writes
    // no terminator, so `end` bounds the string.
    char text[64];
    auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(text, end) : "0";
}

std::string megabytes(std::uint64_t bytes, bool decimals) {
    return fixed(static_cast<double>(bytes) / static_cast<double>(kMiB), decimals ? 1 : 0);
}

}  // namespace

std::string megabytesShown(std::uint64_t bytes) {
    return megabytes(bytes, bytes < kDecimalsBelow) + " МБ";
}

std::string megabytesOf(std::uint64_t done, std::uint64_t total) {
    // The total decides for both numbers, so the format does not change as `done` grows: 3 MiB of
    // 340 reads "3 из 340".
    bool decimals = total < kDecimalsBelow;
    return megabytes(done, decimals) + " из " + megabytes(total, decimals) + " МБ";
}

std::string megabytesRoundedUp(std::uint64_t bytes) {
    // Adding 1 for a remainder after the division cannot overflow, as adding kMiB - 1 first could.
    return std::to_string(bytes / kMiB + (bytes % kMiB != 0)) + " МБ";
}

std::string formatSpeed(std::int64_t bytesPerSec) {
    auto per = [&](std::uint64_t unit) {
        return fixed(static_cast<double>(bytesPerSec) / static_cast<double>(unit), 2);
    };
    // The limits are cast to signed: in an unsigned comparison a negative speed would count as
    // huge.
    if (bytesPerSec < static_cast<std::int64_t>(kKiB)) return std::to_string(bytesPerSec) + " B/s";
    if (bytesPerSec < static_cast<std::int64_t>(kMiB)) return per(kKiB) + " KB/s";
    if (bytesPerSec < static_cast<std::int64_t>(kGiB)) return per(kMiB) + " MB/s";
    return per(kGiB) + " GB/s";
}

std::string timeLeftText(std::chrono::seconds left) {
    std::int64_t s = left.count();
    // Seconds go up to the next multiple of five, and never below 5: 41 gives 45 / 5 * 5 = 45, and
    // 0 gives 5.
    if (s < 60)
        return "осталось ~" + std::to_string(std::max<std::int64_t>(5, (s + 4) / 5 * 5)) + " с";
    // Minutes round to the nearest and run up to 90, so hours start at 2: 5400 s gives (5400 +
    // 1800) / 3600 = 2.
    if (s < std::int64_t{90} * 60) return "осталось ~" + std::to_string((s + 30) / 60) + " мин";
    return "осталось ~" + std::to_string((s + 1800) / 3600) + " ч";
}

std::string barFigures(std::uint64_t done, std::uint64_t total,
                       std::optional<std::chrono::seconds> left) {
    std::string text = megabytesOf(done, total);
    if (left) text += " · " + timeLeftText(*left);
    return text;
}

std::string barFiguresPaused(std::uint64_t done, std::uint64_t total) {
    return megabytesOf(done, total) + " · пауза";
}

}  // namespace launcher
