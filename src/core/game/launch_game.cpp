/*
 * Prints the launch line first, then starts the game executable as a process of its own.
 */
#include "core/game/launch_game.h"

#include "core/texts/log_line.h"
#include "platform/detached_process.h"
#include "platform/launcher_files.h"
#include "platform/output.h"

namespace launcher {

void launchGame() {
    printLine(log_line::launchingGame());
    runDetached(kGameExecutable, {});
}

}  // namespace launcher
