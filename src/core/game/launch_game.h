#pragma once

#include "platform/error.h"

namespace launcher {

// The Play action: starts the game ("./WoWClient/Wow.exe") detached, in the launcher's
// working directory; the launcher stays open. A failed start is logged with its line and
// returned: the game missing (NotFound), a file this system cannot run (NotAProgram), or
// a start the system refused.
Status launchGame();

}  // namespace launcher
