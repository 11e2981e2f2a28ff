// The final layout in a real window under Xvfb; the screenshot is kept for a person to
// look at (build/test-artifacts/news_layout.png).
#include <gtest/gtest.h>

#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_display.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

// Shows the preview (with `args`) and keeps a screenshot of it as `shot`.
void checkFinalLayout(const std::vector<std::string>& args, const char* shot) {
    test::XvfbDisplay display(1920, 1080);
    std::vector<std::string> argv{(test::binaryDir() / "tests/news_preview").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ChildProcess preview(argv, {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}});
    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 20s);
    ASSERT_TRUE(window) << preview.err();
    std::this_thread::sleep_for(1s);  // the news layout is put up by a posted call
    window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 0ms);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width, 1536);
    EXPECT_GE(window->height, 648);
    EXPECT_LE(window->height, 1080);
    EXPECT_GE(window->x, 0);
    EXPECT_GE(window->y, 0);
    EXPECT_LE(window->y + window->height, 1080);

    std::filesystem::path artifacts = test::binaryDir() / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    EXPECT_TRUE(display.screenshot(artifacts / shot));

    display.closeWindow(window->id);
    EXPECT_EQ(preview.wait(10s), std::optional<int>(0));
}

TEST(NewsWindow, FinalLayoutFitsTheScreen) {
    checkFinalLayout({}, "news_layout.png");
}

TEST(NewsWindow, NewsTallerThanTheScreenIsCutAndPlayStaysOnIt) {
    checkFinalLayout({"--tall"}, "news_layout_tall.png");
}

}  // namespace
}  // namespace launcher
