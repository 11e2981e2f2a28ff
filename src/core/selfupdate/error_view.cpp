#include "core/selfupdate/error_view.h"

#include "platform/output.h"

namespace launcher {

void showStartError(const Error& error, ErrorView& view) {
    printLine(error.text());
    view.showError(error);
}

}  // namespace launcher
