#pragma once

#include <string_view>

namespace launcher {

// Writes "YYYY/MM/DD HH:MM:SS <message>\n" (local time) to standard error and ends the
// process with status 1 at once. Nothing runs after it.
[[noreturn]] void fatalLine(std::string_view message);

}  // namespace launcher
