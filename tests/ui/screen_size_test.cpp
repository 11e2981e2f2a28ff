#include "ui/screen_size.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

// 0.8 x width by 0.6 x height as 32-bit float products, not rounded to whole pixels: the
// expected values are those floats written out (460.8 itself is no float).
TEST(ScreenSize, TheFirstWindowIsTheFloatProductOfTheScreen) {
    struct Case {
        ScreenSize screen;
        float width, height;
    };
    const Case cases[] = {
        {{1920, 1080}, 1536.0f, 648.0f},
        {{1366, 768}, 1092.800048828125f, 460.800018310546875f},
        {{800, 600}, 640.0f, 360.0f},
    };
    for (const Case& c : cases) {
        ScreenSize size = firstWindowSize(c.screen);
        EXPECT_EQ(size.width, c.width) << c.screen.width;
        EXPECT_EQ(size.height, c.height) << c.screen.height;
    }
}

}  // namespace
}  // namespace launcher
