/*
 * Formats byte counts, speeds, durations and dates as short texts that do not depend on the
 * locale. The byte figures divide by powers of 1024 and mostly pass through one number formatter,
 * while the rounded-up size and the times use integer arithmetic. The progress bar's texts are put
 * together from the same pieces.
 */
#include "core/texts/figures.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace launcher {

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * 1024;
constexpr std::uint64_t kGiB = kMiB * 1024;
constexpr std::uint64_t kDecimalsBelow = 10 * kMiB;

// `value` with `decimals` digits after the point, never a comma.
std::string fixed(double value, int decimals) {
    // The largest 64-bit byte count is about 17.6 million million MiB, 14 digits, so 64 characters
    // hold every figure made here; "0" is the fallback if to_chars still reports an error.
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
    // The total alone decides for both numbers, so their form does not change as `done` grows: 3
    // MiB of 340 MiB reads "3 из 340 МБ".
    bool decimals = total < kDecimalsBelow;
    return megabytes(done, decimals) + " из " + megabytes(total, decimals) + " МБ";
}

std::string megabytesRoundedUp(std::uint64_t bytes) {
    // The comparison adds 1 for a started megabyte: 0 bytes give 0, 1 byte gives 1. Adding kMiB -
    // 1 before dividing could overflow near the top of the range.
    return std::to_string(bytes / kMiB + (bytes % kMiB != 0)) + " МБ";
}

std::string formatSpeed(std::int64_t bytesPerSec) {
    auto per = [&](std::uint64_t unit) {
        return fixed(static_cast<double>(bytesPerSec) / static_cast<double>(unit), 2);
    };
    // The casts keep the comparison signed, so a negative speed stays in this branch. 1536 goes on
    // to the next one and reads "1.50 KB/s".
    if (bytesPerSec < static_cast<std::int64_t>(kKiB)) return std::to_string(bytesPerSec) + " B/s";
    if (bytesPerSec < static_cast<std::int64_t>(kMiB)) return per(kKiB) + " KB/s";
    if (bytesPerSec < static_cast<std::int64_t>(kGiB)) return per(kMiB) + " MB/s";
    return per(kGiB) + " GB/s";
}

std::string timeLeftText(std::chrono::seconds left) {
    std::int64_t s = left.count();
    // Seconds go up to the next multiple of 5, at least 5: 41 gives 45, 58 gives 60. Later units
    // round to the nearest: 90 s gives 2 minutes, 5399 s gives 90 minutes, 5400 s gives 2 hours.
    if (s < 60)
        return "осталось ~" + std::to_string(std::max<std::int64_t>(5, (s + 4) / 5 * 5)) + " с";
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

std::string calendarDate(std::int64_t unixSeconds) {
    // Days from the civil calendar (Howard Hinnant's algorithm): no gmtime, whose range
    // and thread safety differ between systems.
    std::int64_t days = unixSeconds / 86400 - (unixSeconds % 86400 < 0 ? 1 : 0) + 719468;
    // An era is 400 years, 146097 days. Integer division truncates toward zero, so negative days
    // are shifted first to round down and keep dayOfEra from 0 to 146096.
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t dayOfEra = days - era * 146097;
    std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, which puts the leap day at the end of the year; January and
    // February therefore belong to the next calendar year below. For time 0, dayOfYear is 306, mp
    // is 10, and the result is 01.01.1970.
    std::int64_t mp = (5 * dayOfYear + 2) / 153;
    std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%02lld.%02lld.%04lld", static_cast<long long>(day),
                  static_cast<long long>(month), static_cast<long long>(year));
    return text;
}

}  // namespace launcher
