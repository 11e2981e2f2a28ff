/*
 * Flushes stdout and stderr by hand, since std::_Exit need not write out buffered text.
 */
#include "platform/process_exit.h"

#include <cstdio>
#include <cstdlib>

namespace launcher {

void exitNow(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace launcher
