#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher::test {

// A real X server (Xvfb) of the given size for the test's lifetime, for tests that need
// a real window: find it by title, read its geometry, click, close it, take screenshots.
class XvfbDisplay {
public:
    XvfbDisplay(int width = 1920, int height = 1080);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    const std::string& name() const { return name_; }

    struct Window {
        unsigned long id = 0;
        int x = 0, y = 0, width = 0, height = 0;
    };
    // A viewable top-level window with exactly this title.
    std::optional<Window> findWindow(const std::string& title, std::chrono::milliseconds timeout);
    // The sizes of the icon images the window offers (_NET_WM_ICON), e.g. {16, 32, 48}.
    std::vector<int> iconSizes(unsigned long id);
    // Asks the window to close, as a window manager's close button does.
    void closeWindow(unsigned long id);
    // Gives the window the keyboard, as a window manager does for the window it activates
    // (there is none here).
    void focusWindow(unsigned long id);
    void click(int x, int y);
    bool screenshot(const std::filesystem::path& png);

private:
    pid_t pid_ = -1;
    std::string name_;
    void* display_ = nullptr;  // Display*
};

}  // namespace launcher::test
