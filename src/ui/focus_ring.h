#pragma once

// The amber frame around the focused button of one window, drawn just outside the
// button: it never covers the button's letters, whatever the scale, and the button keeps
// its own look.

#include <QList>
#include <QPointer>
#include <QWidget>

namespace launcher {

class FocusRing : public QWidget {
    Q_OBJECT
public:
    // Follows the focus within `window`, and is owned by it.
    explicit FocusRing(QWidget* window);

    // The button framed now; none while no button of the window has the focus.
    QWidget* framed() const { return target_; }

    // Pixels between the button's edge and the frame, and the frame's width.
    static constexpr int kGap = 1;
    static constexpr int kWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* focused);
    void place();

    QWidget* window_;
    QPointer<QWidget> target_;
    QList<QPointer<QWidget>> watched_;  // the target and its parents below the window
};

}  // namespace launcher
