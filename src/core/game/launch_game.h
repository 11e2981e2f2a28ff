#pragma once

namespace launcher {

// The Play action: starts the game ("./WoWClient/Wow.exe") detached, in the launcher's
// working directory; the launcher stays open. A failed start ends the launcher with a
// fatal line.
void launchGame();

}  // namespace launcher
