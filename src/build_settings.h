#pragma once

#include "server/settings.h"

namespace launcher {

// Values fixed when the program is built. Each build variant (the product, the
// end-to-end test builds) links its own definitions, made by the build.

// The launcher's own version, compared with the server's as exact text.
const char* currentVersion();

// The server address and the extra CA certificates of this build.
ServerSettings buildServerSettings();

}  // namespace launcher
