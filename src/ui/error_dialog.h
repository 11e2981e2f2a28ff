#pragma once

#include <QDialog>
#include <functional>

#include "platform/error.h"

namespace launcher {

// The "Download Error" dialog over the main window. "Close" ends the program with status
// 0; when the failure may pass (the server out of reach), "Повторить" beside it closes the
// dialog and tries again. Escape and clicks outside do nothing. The window takes no input
// beneath it (the caller blocks its content).
class ErrorDialog : public QDialog {
    Q_OBJECT
public:
    // Never wider than `win` nor taller than `room` (the screen's free area); the text
    // wraps, and what still does not fit scrolls.
    ErrorDialog(const Error& err, QWidget* win, QSize room = QSize(),
                std::function<void()> retry = nullptr);

    // Escape and every other way of dismissing do nothing.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
};

// Builds and shows the dialog over `win` (UI thread) and returns at once.
ErrorDialog* errorShow(const Error& err, QWidget* win, QSize room = QSize(),
                       std::function<void()> retry = nullptr);

}  // namespace launcher
