#pragma once

#include <functional>

#include "platform/error.h"

namespace launcher {

// Where a failed start is shown: the modal error dialog whose Close ends the program.
class ErrorView {
public:
    virtual ~ErrorView() = default;
    // With `retry`, the dialog also offers another try, which closes it and calls `retry`
    // (on the UI thread).
    virtual void showError(const Error& error, std::function<void()> retry) = 0;
};

// A failure that ends the start-up: its text goes to standard output and the log as one
// line (a dialog leaves no trace), then to the dialog.
void showStartError(const Error& error, ErrorView& view, std::function<void()> retry = nullptr);

}  // namespace launcher
