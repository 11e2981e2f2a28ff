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

// Shows the preview (with `args`), keeps a screenshot of it as `shot`, says its height.
void showFinalLayout(const std::vector<std::string>& args, const std::string& shot, int& height) {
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
    height = window->height;

    std::filesystem::path artifacts = test::binaryDir() / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    EXPECT_TRUE(display.screenshot(artifacts / shot));

    display.closeWindow(window->id);
    EXPECT_EQ(preview.wait(10s), std::optional<int>(0));
}

// Shows the preview (with `args`) and keeps a screenshot of it as `shot`; the window's
// height.
int checkFinalLayout(const std::vector<std::string>& args, const std::string& shot) {
    int height = 0;
    showFinalLayout(args, shot, height);
    return height;
}

TEST(NewsWindow, FinalLayoutFitsTheScreen) {
    checkFinalLayout({}, "news_layout.png");
}

TEST(NewsWindow, NewsTallerThanTheScreenIsCutAndPlayStaysOnIt) {
    checkFinalLayout({"--tall"}, "news_layout_tall.png");
}

// A server's file name in the status line: whatever it holds, the sentence stays one line
// in its order and the window's layout does not move.
TEST(NewsWindow, NamesFromTheServerKeepTheStatusLineOneLine) {
    const int plain = checkFinalLayout({"--status", "Data/patch-3.MPQ"}, "status_plain.png");
    struct Row {
        const char* shot;
        std::string key;
    };
    std::string newlines = "Data/";
    for (int i = 0; i < 60; ++i) newlines += "\n";
    newlines += "x.bin";
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "Interface/AddOns/";
    const Row rows[] = {
        {"status_newlines.png", newlines},
        {"status_override.png",
         "Data/bin\xE2\x80\xAEgnp.exe\xE2\x80\xAB\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7.png"},
        {"status_deep.png", deep + "Addon.lua"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(checkFinalLayout({"--status", row.key}, row.shot), plain) << row.shot;
}

// The player's controls beside the bar and the settings dialog, whole at 96, 144 and 192
// DPI (build/test-artifacts/settings_<dpi>.png).
TEST(NewsWindow, TheSettingsDialogIsWholeAtEveryScale) {
    for (const char* scale : {"1", "1.5", "2"}) {
        test::XvfbDisplay display(1920, 1080);
        test::ChildProcess preview(
            {(test::binaryDir() / "tests/news_preview").string(), "--settings"},
            {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}, {"QT_SCALE_FACTOR", scale}});
        auto dialog = display.findWindow("Настройки", 20s);
        ASSERT_TRUE(dialog) << scale << preview.err();
        std::this_thread::sleep_for(500ms);  // painted
        dialog = display.findWindow("Настройки", 0ms);
        ASSERT_TRUE(dialog);
        EXPECT_GE(dialog->x, 0) << scale;
        EXPECT_GE(dialog->y, 0) << scale;
        EXPECT_LE(dialog->x + dialog->width, 1920) << scale;
        EXPECT_LE(dialog->y + dialog->height, 1080) << scale;
        std::filesystem::path artifacts = test::binaryDir() / "test-artifacts";
        std::filesystem::create_directories(artifacts);
        std::string dpi = std::to_string(static_cast<int>(std::stod(scale) * 96));
        EXPECT_TRUE(display.screenshot(artifacts / ("settings_" + dpi + ".png")));
        display.closeWindow(dialog->id);
        auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 10s);
        ASSERT_TRUE(window);
        display.closeWindow(window->id);
        EXPECT_EQ(preview.wait(10s), std::optional<int>(0));
    }
}

}  // namespace
}  // namespace launcher
