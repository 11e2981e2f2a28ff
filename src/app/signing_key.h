#pragma once

#include <string>

namespace launcher {

// The key shared with the server, rebuilt at run time from constants of the build.
std::string signingKey();

}  // namespace launcher
