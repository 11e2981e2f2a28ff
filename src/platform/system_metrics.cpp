/*
 * Asks Windows for the screen size at each call and keeps nothing; other builds return no size.
 */
#include "platform/system_metrics.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace launcher {

std::optional<PixelSize> systemScreenPixels() {
#ifdef _WIN32
    return PixelSize{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
#else
    return std::nullopt;
#endif
}

}  // namespace launcher
