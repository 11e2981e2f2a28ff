#pragma once

#include <span>

#include "core/net/settings.h"
#include "core/startup/launcher_build.h"

namespace launcher {

// Values fixed when the program is built. Each build variant (the product, the
// end-to-end test builds) links its own definitions, made by the build; only the program
// itself reads them, and hands them to the rest as values.

// The launcher's own version, compared with the server's as exact text.
const char* currentVersion();

// The server address, the signing key and the extra CA certificates of this build.
ServerSettings buildServerSettings();

// The version, the embedded game executable and the update signing key of this build.
LauncherBuild launcherBuild();

// The window icon (an ICO file).
std::span<const unsigned char> faviconData();

}  // namespace launcher
