/*
 * Flushes standard output before printing the stamped error line and exiting with status 1.
 */
#include "platform/fatal_log.h"

#include <string>

#include "platform/output.h"
#include "platform/process_exit.h"

namespace launcher {

void fatalLine(std::string_view message) {
    std::fflush(stdout);
    printStampedErrorLine(message);
    exitNow(1);
}

}  // namespace launcher
