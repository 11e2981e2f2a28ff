/*
 * Reads the primary screen's size through Qt and derives the first window size from it: 1920 x
 * 1080 gives 1536 x 648.
 */
#include "shell/screen_size.h"

#include <QGuiApplication>
#include <QScreen>

namespace launcher {

ScreenSize primaryScreenSize() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Qt returns null when no screen is available.
    if (screen == nullptr) return {};
    QSize size = screen->size();
    return {static_cast<float>(size.width()), static_cast<float>(size.height())};
}

ScreenSize firstWindowSize(ScreenSize screen) {
    return {screen.width * 0.8f, screen.height * 0.6f};
}

}  // namespace launcher
