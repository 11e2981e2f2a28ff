#include "ui/news_item_widget.h"

#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace launcher {

FillRect::FillRect(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}

void FillRect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
}

FitPicture::FitPicture(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
    // With Ignored the layout disregards the picture's size hint, so a large image cannot widen or
    // heighten the entry.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void FitPicture::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    // A 400x200 image in a 300x300 area becomes 300x150, and centring leaves about 75 pixels free
    // above and below.
    QSize scaled = image_.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), scaled);
    target.moveCenter(rect().center());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

QWidget* makeStack(std::initializer_list<QWidget*> children) {
    auto* stack = new QWidget;
    auto* layout = new QStackedLayout(stack);
    layout->setStackingMode(QStackedLayout::StackAll);
    for (QWidget* child : children) layout->addWidget(child);
    // StackAll shows every child; raising them in order draws later ones on top.
    for (QWidget* child : children) child->raise();
    return stack;
}

namespace {

QLabel* makeNewsLabel(const std::string& text, bool bold) {
    auto* label = new QLabel(QString::fromStdString(text));
    label->setTextFormat(Qt::PlainText);
    // The text wraps within the news area, so that a long paragraph never widens the
    // window past the screen; the title keeps its lines as written.
    label->setWordWrap(!bold);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    // The entry always lies over a dark layer.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

QWidget* makeTextBox(const DecodedNewsItem& entry) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* title = makeNewsLabel(entry.title, true);
    title->setObjectName("newsLabel");
    QLabel* content = makeNewsLabel(entry.content, false);
    content->setObjectName("contentLabel");
    layout->addWidget(title);
    layout->addWidget(content);
    return box;
}

}  // namespace

QWidget* makeNewsItemWidget(const DecodedNewsItem& entry) {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    if (entry.picture.isNull()) {
        layout->addWidget(makeTextBox(entry));
    } else {
        auto* picture = new FitPicture(entry.picture);
        picture->setObjectName("img");
        auto* overlay = new FillRect(QColor(0, 0, 0, 200));
        overlay->setObjectName("overlay");
        QWidget* imageContainer = makeStack({picture, overlay});
        // The picture side asks for 1x1, so the stack takes its size from the text box and the
        // image adapts to it.
        layout->addWidget(makeStack({imageContainer, makeTextBox(entry)}));
    }
    // The entry takes the height its labels need, from the top; the rest stays empty.
    layout->addStretch(1);
    return view;
}

}  // namespace launcher
