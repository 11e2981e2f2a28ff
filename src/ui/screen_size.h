#pragma once

#include <QSize>

namespace launcher {

// The primary screen's size, each side a 32-bit float as the window's sizes derive from.
struct ScreenSize {
    float width = 0;
    float height = 0;
};

// Read once at start-up, in the toolkit's logical pixels, so that a scaled display gets
// a window that fits it. Needs the application object.
ScreenSize primaryScreenSize();

// The primary screen's area without the taskbar and docks, in logical pixels.
QSize primaryScreenRoom();

// The first window size: 0.8 x width by 0.6 x height, products in 32-bit floats.
ScreenSize firstWindowSize(ScreenSize screen);

}  // namespace launcher
