/*
 * Changes the environment of the running process through the C library of each system.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace launcher {

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    // The 1 replaces a value that is already set.
    setenv(name, value.c_str(), 1);
#endif
}

std::optional<std::string> takeEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied before the removal, which may invalidate the pointer from getenv.
    std::string taken(value);
#ifdef _WIN32
    _putenv_s(name, "");  // an empty value removes the variable
#else
    unsetenv(name);
#endif
    return taken;
}

}  // namespace launcher
