#include "core/sync/speed_meter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <thread>

#include "support/recording_view.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

TEST(FormatSpeed, EveryBound) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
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
    if (russian == nullptr) russian = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(formatSpeed(1152), "1.12 KB/s");
    std::setlocale(LC_NUMERIC, "C");
    if (russian == nullptr) GTEST_SKIP() << "no comma locale installed to try";
}

TEST(SpeedMeter, DoneBeforeTheFirstTickShowsNoSpeed) {
    test::RecordingView view;
    OneShotEvent done;
    ByteCounter downloaded{0};
    done.set();
    speedMeter(view, downloaded, done, 1s);
    EXPECT_TRUE(view.speedTexts.empty());
    EXPECT_EQ(view.finished, 0) << "Play is the update worker's to enable";
}

TEST(SpeedMeter, ShowsBytesOfEachIntervalThenClears) {
    test::RecordingView view;
    OneShotEvent done;
    ByteCounter downloaded{0};
    std::thread meter([&] { speedMeter(view, downloaded, done, 100ms); });
    ASSERT_TRUE(view.waitUntil([](auto& v) { return v.speedTexts.size() >= 1; }));
    downloaded += 2048;
    ASSERT_TRUE(view.waitUntil([](auto& v) {
        return std::find(v.speedTexts.begin(), v.speedTexts.end(), "Общая скорость: 2.00 KB/s") !=
               v.speedTexts.end();
    }));
    done.set();
    meter.join();
    EXPECT_EQ(view.speedTexts.front(), "Общая скорость: 0 B/s");
}

}  // namespace
}  // namespace launcher
