#include "ui/error_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/process_exit.h"
#include "ui/window_text.h"

namespace launcher {

ErrorDialog::ErrorDialog(const Error& err, QWidget* win, QSize room, std::function<void()> retry)
    : QDialog(win) {
    setWindowTitle(window_text::kErrorTitle);
    // A title bar without a close button: Close is the only way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Not a Qt modal: Qt would then refuse to close the main window while the dialog is
    // up. The window disables its own content instead (MainWindow::showError).
    setWindowModality(Qt::NonModal);

    // The player must be able to read why the launcher stopped at any scaling: the text
    // wraps at the dialog's width, can be selected (to copy it), and scrolls where even
    // that does not fit.
    auto* errorLabel = new QLabel(QString::fromStdString(err.text()));
    errorLabel->setObjectName("errorLabel");
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setWordWrap(true);
    errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea;
    scroll->setObjectName("errorScroll");
    scroll->setWidget(errorLabel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* closeButton = new QPushButton(window_text::kErrorClose);
    closeButton->setObjectName("closeButton");
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, [] { exitNow(0); });

    auto* buttons = new QHBoxLayout;
    if (retry) {
        auto* retryButton = new QPushButton(window_text::kRetry);
        retryButton->setObjectName("retryButton");
        retryButton->setAutoDefault(false);
        connect(retryButton, &QPushButton::clicked, this, [this, retry = std::move(retry)] {
            hide();
            deleteLater();
            retry();
        });
        buttons->addWidget(retryButton);
    }
    buttons->addWidget(closeButton);

    auto* content = new QVBoxLayout(this);
    content->addWidget(scroll, 1);
    content->addLayout(buttons);
    content->setSizeConstraint(QLayout::SetNoConstraint);

    // 400 x 150 at least; as wide as the text on one line would be, but never wider than
    // the window; then as tall as the wrapped text, but never taller than the room.
    QSize limit(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (win != nullptr) limit = win->size();
    if (!room.isEmpty()) limit.setHeight(std::min(limit.height(), room.height()));
    QMargins margins = content->contentsMargins();
    int chrome = margins.left() + margins.right() + 2 * scroll->frameWidth() +
                 scroll->verticalScrollBar()->sizeHint().width();
    QFontMetrics metrics(errorLabel->font());
    int oneLine = 0;
    for (const QString& line : errorLabel->text().split('\n'))
        oneLine = std::max(oneLine, metrics.horizontalAdvance(line));
    int width = std::clamp(oneLine + chrome, 400, std::max(400, limit.width()));
    width = std::min(width, limit.width());
    int textHeight = errorLabel->heightForWidth(width - chrome);
    int height = margins.top() + margins.bottom() + content->spacing() +
                 closeButton->sizeHint().height() + textHeight + 2 * scroll->frameWidth();
    height = std::min(std::max(height, 150), limit.height());
    setMaximumSize(limit);
    resize(width, height);
}

void ErrorDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
}

ErrorDialog* errorShow(const Error& err, QWidget* win, QSize room, std::function<void()> retry) {
    auto* dialog = new ErrorDialog(err, win, room, std::move(retry));
    dialog->show();
    return dialog;
}

}  // namespace launcher
