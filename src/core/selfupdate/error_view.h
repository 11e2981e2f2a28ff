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

}  // namespace launcher
