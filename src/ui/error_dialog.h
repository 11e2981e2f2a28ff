#pragma once

#include <QDialog>

#include "platform/error.h"

namespace launcher {

// The "Download Error" dialog over the main window. Its only way out is "Close", which
// ends the program with status 0; Escape and clicks outside do nothing. The window takes
// no input beneath it (the caller blocks its content).
class ErrorDialog : public QDialog {
    Q_OBJECT
public:
    // Never wider than `win` nor taller than `room` (the screen's free area); the text
    // wraps, and what still does not fit scrolls.
    ErrorDialog(const Error& err, QWidget* win, QSize room = QSize());

    // Escape and every other way of dismissing do nothing.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
};

// Builds and shows the dialog over `win` (UI thread) and returns at once.
ErrorDialog* errorShow(const Error& err, QWidget* win, QSize room = QSize());

}  // namespace launcher
