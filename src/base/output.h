#pragma once

#include <string_view>

namespace launcher {

// Writes one diagnostic line to standard output: whole, flushed, safe from any thread.
void printLine(std::string_view line);

// Writes text to standard output as it is (the caller supplies any line end).
void printText(std::string_view text);

}  // namespace launcher
