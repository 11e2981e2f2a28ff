#pragma once

#include <span>

#include "platform/client_install.h"
#include "platform/error.h"

namespace launcher {

// Writes the game executable built into the launcher to the client's game file (folders
// 0777, the file 0755): beside it first, then in its place, so a failure (a full disk)
// leaves the old file as it was and a link is replaced, never written through. A
// read-only Wow.exe is left alone.
Status extractWowExe(const ClientInstall& install, std::span<const unsigned char> wowExeData);

}  // namespace launcher
