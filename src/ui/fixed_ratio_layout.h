#pragma once

#include <QLayout>
#include <QList>

namespace launcher {

// Places exactly two items side by side: the first gets 0.7 of the width, the second
// 0.3, both the full height, with no gap and whatever their minimum sizes. With any other
// number of items it places nothing. Its minimum size is the sum of the items' minimum
// widths by the largest minimum height, hidden items included.
class FixedRatioLayout : public QLayout {
public:
    explicit FixedRatioLayout(QWidget* parent = nullptr);
    ~FixedRatioLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    QList<QLayoutItem*> items_;
};

}  // namespace launcher
