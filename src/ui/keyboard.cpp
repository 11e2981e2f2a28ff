/*
 * Lets Return and Enter press a focused button through an event filter, and gives a window its
 * focus frame.
 */
#include "ui/keyboard.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include "ui/focus_ring.h"

namespace launcher {

namespace {

class ReturnClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        auto* button = static_cast<QAbstractButton*>(watched);
        if (!button->isEnabled()) return false;
        button->click();
        // Consumed here, so the press does not travel on to the window, whose own key handler
        // would start the game.
        return true;
    }
};

}  // namespace

void clickOnReturn(QAbstractButton* button) {
    button->installEventFilter(new ReturnClicks(button));
}

void showFocusClearly(QWidget* window) {
    new FocusRing(window);
}

}  // namespace launcher
