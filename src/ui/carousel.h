#pragma once

#include <QList>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "ui/screen_size.h"

class QPushButton;

namespace launcher {

// Wrap-around steps of the carousel index.
std::int64_t previousIndex(std::int64_t currentIndex, std::int64_t count);
std::int64_t nextIndex(std::int64_t currentIndex, std::int64_t count);

// The widgets that outlive every layout: start-up's and the carousel's own.
struct SharedWidgets {
    QWidget* progress = nullptr;
    QWidget* button = nullptr;
    QWidget* speedLabel = nullptr;
    QWidget* status = nullptr;  // under the speed label; none in some tests
};

// The news carousel: "<" and ">" move through the entry views, and every move rebuilds
// the window's content around the current view. The views and the shared widgets move
// from one content tree into the next; only the containers are made anew.
class Carousel {
public:
    // `setContent` puts a new content tree into the window.
    Carousel(QList<QWidget*> newsWidgets, SharedWidgets shared, ScreenSize screen,
             std::function<void(QWidget*)> setContent);
    ~Carousel();

    void previous();
    void next();
    // Rebuilds the window's whole content around the current entry's view.
    void showCurrentEntry();

private:
    QWidget* buildContent();
    void keepFocus(QWidget* focused);

    QList<QWidget*> newsWidgets_;
    SharedWidgets shared_;
    ScreenSize screen_;
    std::function<void(QWidget*)> setContent_;
    std::int64_t currentIndex_ = 0;
    QWidget parking_;  // holds the views not on show, so no old tree takes them along
    QPushButton* leftButton_;
    QPushButton* rightButton_;
};

}  // namespace launcher
