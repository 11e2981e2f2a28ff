#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include "core/news/decoded_news_item.h"

namespace launcher {

// A plain rectangle filled with one colour.
class FillRect : public QWidget {
public:
    explicit FillRect(QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
};

// A picture drawn scaled into its area, aspect ratio kept, centred. It asks for no space
// of its own.
class FitPicture : public QWidget {
public:
    explicit FitPicture(QImage image, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }
    QSize minimumSizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
};

// A container whose children each fill its whole area, later ones drawn over earlier.
QWidget* makeStack(std::initializer_list<QWidget*> children);

// One entry's view: bold title above the regular text, laid over the picture darkened by a
// black layer at alpha 200 when there is a picture.
QWidget* makeNewsItemWidget(const DecodedNewsItem& entry);

}  // namespace launcher
