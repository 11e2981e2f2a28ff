#include "ui/error_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/process_exit.h"

namespace launcher {

ErrorDialog::ErrorDialog(const Error& err, QWidget* win) : QDialog(win) {
    setWindowTitle("Download Error");
    // A title bar without a close button: Close is the only way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Not a Qt modal: Qt would then refuse to close the main window while the dialog is
    // up. The window disables its own content instead (MainWindow::showError).
    setWindowModality(Qt::NonModal);

    auto* errorLabel = new QLabel(QString::fromStdString(err.text()));
    errorLabel->setObjectName("errorLabel");
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setWordWrap(false);
    auto* closeButton = new QPushButton("Close");
    closeButton->setObjectName("closeButton");
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, [] { exitNow(0); });

    auto* content = new QVBoxLayout(this);
    content->addWidget(errorLabel);
    content->addWidget(closeButton);
    // 400 x 150, grown to the content, but never larger than the window.
    content->setSizeConstraint(QLayout::SetNoConstraint);
    QSize wanted = content->sizeHint().expandedTo(QSize(400, 150));
    if (win != nullptr) {
        setMaximumSize(win->size());
        wanted = wanted.boundedTo(win->size());
    }
    resize(wanted);
}

void ErrorDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
}

ErrorDialog* errorShow(const Error& err, QWidget* win) {
    auto* dialog = new ErrorDialog(err, win);
    dialog->show();
    return dialog;
}

}  // namespace launcher
