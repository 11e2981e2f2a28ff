/*
 * The row asks its layout for the area's size cut to the limit, but places the area at its full
 * size, so the row's own edges clip what does not fit.
 */
#include "ui/news_row.h"

#include <QEvent>
#include <algorithm>

namespace launcher {

NewsRow::NewsRow(QWidget* area) : area_(area) {
    setObjectName("newsRow");
    area_->setParent(this);
}

void NewsRow::setLimit(QSize limit) {
    limit_ = limit;
    updateGeometry();
}

QSize NewsRow::areaSize() const {
    QSize own = area_->minimumSizeHint().expandedTo(area_->minimumSize());
    if (area_->hasHeightForWidth())
        own.setHeight(std::max(own.height(), area_->heightForWidth(own.width())));
    return own;
}

QSize NewsRow::minimumSizeHint() const {
    QSize natural = areaSize();
    return limit_.isEmpty() ? natural : natural.boundedTo(limit_);
}

void NewsRow::resizeEvent(QResizeEvent*) {
    // The area keeps its own size: centred across, from the top down.
    QSize own = areaSize();
    // In a row 600 wide an area 800 wide starts at -100, losing 100 pixels on each side.
    area_->setGeometry((width() - own.width()) / 2, 0, own.width(), own.height());
}

}  // namespace launcher
