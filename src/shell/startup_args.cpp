/*
 * Detects a hand-over start from the first argument; letter case counts.
 */
#include "shell/startup_args.h"

#include <string_view>

namespace launcher {

bool isHandOverStart(int argc, const char* const* argv) {
    return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == "update";
}

}  // namespace launcher
