#pragma once

#include "platform/error.h"

namespace launcher {

// Where a failed self-update is shown: the modal error dialog whose Close ends the
// program.
class ErrorView {
public:
    virtual ~ErrorView() = default;
    virtual void showError(const Error& error) = 0;
};

// A failure that ends the start-up: its text goes to standard output and the log as one
// line (a dialog leaves no trace), then to the dialog.
void showStartError(const Error& error, ErrorView& view);

}  // namespace launcher
