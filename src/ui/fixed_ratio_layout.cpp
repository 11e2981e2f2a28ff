#include "ui/fixed_ratio_layout.h"

#include <QWidget>
#include <cmath>

namespace launcher {

namespace {

// An item's minimum size whether it is shown or not (Qt reports 0 x 0 for hidden ones).
QSize itemMinimum(QLayoutItem* item) {
    QWidget* w = item->widget();
    if (w == nullptr) return item->minimumSize();
    QSize hint = w->minimumSizeHint().expandedTo(QSize(0, 0));
    QSize set = w->minimumSize();
    return {set.width() > 0 ? set.width() : hint.width(),
            set.height() > 0 ? set.height() : hint.height()};
}

void place(QLayoutItem* item, const QRect& r) {
    // Hidden widgets are placed too, so set the widget's geometry directly.
    if (QWidget* w = item->widget()) {
        w->setGeometry(r);
    } else {
        item->setGeometry(r);
    }
}

}  // namespace

FixedRatioLayout::FixedRatioLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

FixedRatioLayout::~FixedRatioLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FixedRatioLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FixedRatioLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FixedRatioLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize FixedRatioLayout::minimumSize() const {
    QSize total(0, 0);
    for (QLayoutItem* item : items_) {
        QSize m = itemMinimum(item);
        total.setWidth(total.width() + m.width());
        total.setHeight(std::max(total.height(), m.height()));
    }
    return total;
}

void FixedRatioLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (items_.size() != 2) return;
    QRect area = contentsRect();
    const float width = static_cast<float>(area.width());
    const float progressWidth = 0.7f * width;
    const float buttonWidth = width * 0.3f;
    // Qt places on whole pixels: each width is rounded, the second starts where the
    // first ends.
    int split = static_cast<int>(std::lround(progressWidth));
    int second = static_cast<int>(std::lround(buttonWidth));
    place(items_[0], QRect(area.x(), area.y(), split, area.height()));
    place(items_[1], QRect(area.x() + split, area.y(), second, area.height()));
}

}  // namespace launcher
