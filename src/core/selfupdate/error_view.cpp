/*
 * Prints the error's text first, then hands the error and retry to the view.
 */
#include "core/selfupdate/error_view.h"

#include "platform/output.h"

namespace launcher {

void showStartError(const Error& error, ErrorView& view, std::function<void()> retry) {
    printLine(error.text());
    view.showError(error, std::move(retry));
}

}  // namespace launcher
