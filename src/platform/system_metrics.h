#pragma once

#include <optional>

namespace launcher {

struct PixelSize {
    int width = 0;
    int height = 0;
};

// The primary screen's size in device pixels as Windows reports it
// (GetSystemMetrics with SM_CXSCREEN and SM_CYSCREEN); none on other systems.
std::optional<PixelSize> systemScreenPixels();

}  // namespace launcher
