#include "ui/carousel.h"

#include <QGridLayout>
#include <QMetaObject>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

#include "ui/fixed_ratio_layout.h"
#include "ui/keyboard.h"
#include "ui/news_item_widget.h"
#include "ui/news_row.h"
#include "ui/window_text.h"

namespace launcher {

std::int64_t previousIndex(std::int64_t currentIndex, std::int64_t count) {
    // With 3 entries, 0 wraps to 2 and 2 goes to 1. A count of 0 would give -1, so callers need at
    // least one entry.
    return currentIndex <= 0 ? count - 1 : currentIndex - 1;
}

std::int64_t nextIndex(std::int64_t currentIndex, std::int64_t count) {
    // With 3 entries, 1 goes to 2 and 2 wraps to 0.
    return currentIndex < count - 1 ? currentIndex + 1 : 0;
}

namespace {

// A container that asks for no more than its minimum size, for the centred news area.
class MinimalBox : public QWidget {
public:
    // Otherwise the layout's preferred size, which grows with its contents, would set the size
    // hint.
    QSize sizeHint() const override { return minimumSizeHint(); }
};

}  // namespace

Carousel::Carousel(QList<QWidget*> newsWidgets, SharedWidgets shared, ScreenSize screen,
                   std::function<void(QWidget*)> setContent)
    : newsWidgets_(std::move(newsWidgets)),
      shared_(shared),
      screen_(screen),
      setContent_(std::move(setContent)),
      leftButton_(new QPushButton("<", &parking_)),
      rightButton_(new QPushButton(">", &parking_)) {
    leftButton_->setObjectName("leftButton");
    rightButton_->setObjectName("rightButton");
    // The buttons show "<" and ">"; screen readers say what they do.
    leftButton_->setAccessibleName(window_text::kPreviousNewsSaid);
    rightButton_->setAccessibleName(window_text::kNextNewsSaid);
    clickOnReturn(leftButton_);
    clickOnReturn(rightButton_);
    // parking_ becomes the parent of the views, so it owns them as long as they are not part of a
    // content tree.
    for (QWidget* view : newsWidgets_) view->setParent(&parking_);
    // The handlers capture this, so the carousel must exist whenever a button can be clicked.
    QObject::connect(leftButton_, &QPushButton::clicked, [this] { previous(); });
    QObject::connect(rightButton_, &QPushButton::clicked, [this] { next(); });
}

Carousel::~Carousel() = default;

void Carousel::previous() {
    currentIndex_ = previousIndex(currentIndex_, newsWidgets_.size());
    showCurrentEntry();
}

void Carousel::next() {
    currentIndex_ = nextIndex(currentIndex_, newsWidgets_.size());
    showCurrentEntry();
}

void Carousel::keepFocus(QWidget* focused) {
    // Moving into the new content took the focus away; it comes back once the content is
    // shown (queued, after the calls that show it), so the next press needs no Tab. A
    // widget of the content replaced is gone by then.
    if (focused == nullptr) return;
    QMetaObject::invokeMethod(
        focused,
        [focused] {
            if (focused->isVisibleTo(focused->window())) focused->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void Carousel::showCurrentEntry() {
    // Play, the bar's buttons and the status row move into the new content, and moving
    // takes their focus away: it comes back to the one that had it.
    QWidget* window = shared_.button->window();
    QWidget* focused = window != nullptr ? window->focusWidget() : nullptr;
    for (QWidget* view : newsWidgets_) {
        view->hide();
        view->setParent(&parking_);
    }
    setContent_(buildContent());
    keepFocus(focused);
}

QWidget* Carousel::buildContent() {
    QWidget* view = newsWidgets_.at(static_cast<qsizetype>(currentIndex_));
    QWidget* scrollContainer = makeStack({view});
    view->show();

    auto* fixedSizeRect = new FillRect(QColor(0, 0, 0, 200));
    fixedSizeRect->setObjectName("fixedSizeRect");
    fixedSizeRect->setMinimumSize(static_cast<int>(std::lround(0.8f * screen_.width)),
                                  static_cast<int>(std::lround(0.5f * screen_.height)));

    auto* fixedSizeContainer = new MinimalBox;
    fixedSizeContainer->setObjectName("newsArea");
    auto* stacked = new QStackedLayout(fixedSizeContainer);
    stacked->setStackingMode(QStackedLayout::StackAll);
    stacked->addWidget(fixedSizeRect);
    stacked->addWidget(scrollContainer);
    scrollContainer->raise();

    auto* newsRow = new NewsRow(fixedSizeContainer);

    auto* buttonContainer = new QWidget;
    auto* grid = new QGridLayout(buttonContainer);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(leftButton_, 0, 0);
    grid->addWidget(rightButton_, 0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto* loadContainer = new QWidget;
    loadContainer->setObjectName("loadContainer");
    auto* ratio = new FixedRatioLayout(loadContainer);
    ratio->addWidget(shared_.progress);
    ratio->addWidget(shared_.button);

    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    // The news area spans the window's full width; the rows below keep the style's margin
    // from the window's edges (in logical pixels, so at every scale), room for the focus
    // frame too.
    const int margin = content->style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    rows->setContentsMargins(0, 0, 0, margin);
    rows->addWidget(newsRow);
    auto* below = new QVBoxLayout;
    below->setContentsMargins(margin, 0, margin, 0);
    below->addWidget(buttonContainer);
    below->addWidget(loadContainer);
    below->addWidget(shared_.speedLabel);
    if (shared_.status != nullptr) below->addWidget(shared_.status);
    rows->addLayout(below);
    rows->addStretch(1);
    return content;
}

}  // namespace launcher
