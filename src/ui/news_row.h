#pragma once

#include <QSize>
#include <QWidget>

namespace launcher {

// The row of the news area: the area at its own minimum size, centred in the row. When
// the window may not grow to hold it (an entry of thousands of lines, a line wider than
// the screen), the window limits the row, and the area is cut at its bottom and its
// sides, so that the rows below it stay on the screen.
class NewsRow : public QWidget {
    Q_OBJECT
public:
    explicit NewsRow(QWidget* area);

    // The largest size the row asks for; an empty size: no limit.
    void setLimit(QSize limit);

    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The area's own size: its minimum, and as tall as its wrapped text needs at that width.
    QSize areaSize() const;

    QWidget* area_;
    QSize limit_;
};

}  // namespace launcher
