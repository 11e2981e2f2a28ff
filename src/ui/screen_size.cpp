#include "ui/screen_size.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/system_metrics.h"

namespace launcher {

ScreenSize primaryScreenSize() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    // Windows reports device pixels; the window is sized in logical ones, so that a scaled
    // display (150 %) still gets a window that fits it.
    if (std::optional<PixelSize> pixels = systemScreenPixels()) {
        double ratio = screen->devicePixelRatio();
        return {static_cast<float>(pixels->width / ratio),
                static_cast<float>(pixels->height / ratio)};
    }
    QSize size = screen->size();
    return {static_cast<float>(size.width()), static_cast<float>(size.height())};
}

QSize primaryScreenRoom() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry().size() : QSize();
}

ScreenSize firstWindowSize(ScreenSize screen) {
    return {screen.width * 0.8f, screen.height * 0.6f};
}

}  // namespace launcher
