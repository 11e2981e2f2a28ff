#pragma once

#include "core/game/game_settings.h"
#include "platform/client_install.h"
#include "platform/error.h"

namespace launcher {

// The Play action: starts the game of `install` ("./WoWClient/Wow.exe") detached, in the launcher's
// working directory; the launcher stays open. On Windows, and for a game that is a program
// of this system (an ELF, a script), it is started itself; on Linux a Windows program
// ("MZ") is started by `game`'s command (Wine by default) with its prefix and environment,
// its absolute path the last argument. A failed start is logged with its line and
// returned: the game missing (NotFound), no program of this system (NotAProgram), the
// command not installed (RunnerMissing), or a start the system refused.
Status launchGame(const ClientInstall& install, const GameSettings& game = {});

}  // namespace launcher
