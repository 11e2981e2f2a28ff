#pragma once

#include <span>

#include "platform/error.h"

namespace launcher {

// Writes the game executable built into the launcher to "./WoWClient/Wow.exe" (folders
// 0777, the file 0755): beside it first, then in its place, so a failure (a full disk)
// leaves the old file as it was and a link is replaced, never written through. A
// read-only Wow.exe is left alone.
Status extractWowExe(std::span<const unsigned char> wowExeData);

}  // namespace launcher
