// The real launcher binary in a real X server.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_display.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

// Each test gets its own 1920 x 1080 display and temporary directory, so neither windows nor files
// carry over to another test.
class LauncherWindow : public ::testing::Test, public test::TempDirFixture {
protected:
    test::XvfbDisplay display{1920, 1080};

    test::ChildProcess startLauncher() {
        // The platform is set to xcb so that Qt opens a real window on this display, whatever the
        // surrounding environment would choose.
        return test::ChildProcess({(test::binaryDir() / "src/app/wow_launcher").string()},
                                  {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}}, dir());
    }
};

TEST_F(LauncherWindow, OpensCentredAtItsFixedSizeAndClosesWithStatusZero) {
    test::ChildProcess launcher = startLauncher();
    auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 20s);
    // If no window came up, the message shows the launcher's output and its exit code, or -99 when
    // it is still running.
    ASSERT_TRUE(window) << launcher.err() << launcher.out() << launcher.wait(1ms).value_or(-99);
    EXPECT_EQ(window->width, 1536);
    EXPECT_EQ(window->height, 648);
    // Centred means (1920 - 1536) / 2 = 192 from the left and (1080 - 648) / 2 = 216 from the top.
    EXPECT_EQ(window->x, (1920 - 1536) / 2);
    EXPECT_EQ(window->y, (1080 - 648) / 2);
    std::vector<int> icons = display.iconSizes(window->id);
    // Sorted so that the comparison does not depend on the order in which the sizes are reported.
    std::sort(icons.begin(), icons.end());
    EXPECT_EQ(icons, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}))
        << "the embedded favicon.ico";

    display.closeWindow(window->id);
    EXPECT_EQ(launcher.wait(10s), std::optional<int>(0)) << launcher.err();
    // No leftover hand-over file: nothing failed, nothing is said.
    EXPECT_EQ(launcher.out().find("failed to remove file"), std::string::npos) << launcher.out();
}

}  // namespace
}  // namespace launcher
