/*
 * Pins the exact text of sizes, speeds and remaining times at the bounds where unit, decimals or
 * rounding change.
 */
#include "core/texts/figures.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>

namespace launcher {
namespace {

constexpr std::uint64_t kMebibyte = 1024 * 1024;

TEST(Megabytes, DecimalsUnderTenMebibytesAndANeedNeverRoundedDown) {
    struct Case {
        std::uint64_t bytes;
        const char* shown;
        const char* roundedUp;
    };
    // Decimals are chosen from the bytes before rounding, so one byte under 10 MiB reads 10.0. An
    // exact half goes to the even digit: 340.5 gives 340. The largest value is just under 2^44
    // MiB, and rounding it up must not wrap to 0.
    const Case cases[] = {
        {0, "0.0 МБ", "0 МБ"},
        {1, "0.0 МБ", "1 МБ"},
        {kMebibyte, "1.0 МБ", "1 МБ"},
        {kMebibyte + 1, "1.0 МБ", "2 МБ"},
        {10 * kMebibyte - 1, "10.0 МБ", "10 МБ"},
        {10 * kMebibyte, "10 МБ", "10 МБ"},
        {340 * kMebibyte + kMebibyte / 2, "340 МБ", "341 МБ"},
        {UINT64_MAX, "17592186044416 МБ", "17592186044416 МБ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(megabytesShown(c.bytes), c.shown) << c.bytes;
        EXPECT_EQ(megabytesRoundedUp(c.bytes), c.roundedUp) << c.bytes;
    }
    EXPECT_EQ(megabytesOf(3 * kMebibyte + kMebibyte / 2, 8 * kMebibyte), "3.5 из 8.0 МБ");
    EXPECT_EQ(megabytesOf(3 * kMebibyte + kMebibyte / 2, 80 * kMebibyte), "4 из 80 МБ")
        << "the part takes the whole's decimals";
}

TEST(FormatSpeed, EveryBound) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // The unit too is chosen before rounding: 1048575 bytes are 1023.999 KB, shown as 1024.00 KB/s
    // and not as 1.00 MB/s.
    const Case cases[] = {
        {0, "0 B/s"},
        {1023, "1023 B/s"},
        {1024, "1.00 KB/s"},
        {1152, "1.12 KB/s"},  // 1.125: an exact half goes to the even digit
        {1048575, "1024.00 KB/s"},
        {1048576, "1.00 MB/s"},
        {1073741823, "1024.00 MB/s"},
        {1073741824, "1.00 GB/s"},
        {5LL * 1073741824 + 536870912, "5.50 GB/s"},
        {-5, "-5 B/s"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatSpeed(c.bytes), c.text) << c.bytes;
}

TEST(FormatSpeed, IgnoresTheUsersLocale) {
    const char* russian = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    // A null result leaves the locale as it was, so a second one with a decimal comma is tried.
    if (russian == nullptr) russian = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(formatSpeed(1152), "1.12 KB/s");
    // The locale belongs to the whole process and the skip below returns, so it is put back first.
    std::setlocale(LC_NUMERIC, "C");
    if (russian == nullptr) GTEST_SKIP() << "no comma locale installed to try";
}

TEST(TimeLeft, TextInWholeUnitsWhateverTheLocale) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // Seconds go up to the next multiple of 5, and at least to 5: 41 gives 45. Minutes and hours
    // go to the nearest: 89 s is 1 мин, 90 s is 2, and 5400 s, an hour and a half, is 2 ч.
    const Case cases[] = {{0, "осталось ~5 с"},    {3, "осталось ~5 с"},
                          {41, "осталось ~45 с"},  {59, "осталось ~60 с"},
                          {60, "осталось ~1 мин"}, {89, "осталось ~1 мин"},
                          {90, "осталось ~2 мин"}, {5399, "осталось ~90 мин"},
                          {5400, "осталось ~2 ч"}, {86400, "осталось ~24 ч"}};
    for (const Case& c : cases)
        EXPECT_EQ(timeLeftText(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
}

}  // namespace
}  // namespace launcher
