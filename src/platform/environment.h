#pragma once

#include <optional>
#include <string>

namespace launcher {

// Sets a variable in this process's environment, which the children it starts inherit.
void setEnvironment(const char* name, const std::string& value);

// Reads a variable and removes it from this process's environment, so that no child
// started later sees it. Call before any thread starts.
std::optional<std::string> takeEnvironment(const char* name);

}  // namespace launcher
