#include "ui/focus_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace launcher {

FocusRing::FocusRing(QWidget* window) : QWidget(window), window_(window) {
    setObjectName("focusRing");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusRing::follow(QWidget* focused) {
    bool ours = focused != nullptr && focused->window() == window_ &&
                qobject_cast<QAbstractButton*>(focused) != nullptr;
    for (const QPointer<QWidget>& w : watched_)
        if (w != nullptr) w->removeEventFilter(this);
    watched_.clear();
    target_ = ours ? focused : nullptr;
    // The button and every widget between it and the window: a layout moves those too.
    for (QWidget* w = target_; w != nullptr && w != window_; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.append(w);
    }
    place();
}

void FocusRing::place() {
    if (target_ == nullptr || !target_->isVisible()) {
        hide();
        return;
    }
    // In the window's own coordinates, above everything: a button at the edge of its row
    // still gets its whole frame.
    const int out = kGap + kWidth;
    QRect at(target_->mapTo(window_, QPoint(0, 0)), target_->size());
    setGeometry(at.adjusted(-out, -out, out, out));
    raise();
    show();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        case QEvent::ParentChange:
            // Moved into new content: the chain to the window is another one.
            follow(target_);
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0xf0, 0xb4, 0x00), kWidth);
    painter.setPen(pen);
    const qreal half = kWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 3, 3);
}

}  // namespace launcher
