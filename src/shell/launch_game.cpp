/*
 * Prints a notice, then starts the game executable detached, without arguments.
 */
#include "shell/launch_game.h"

#include "base/output.h"
#include "shell/detached_process.h"

namespace launcher {

void launchGame() {
    printLine("Запускаем игру...");
    runDetached(kGameExecutable, {});
}

}  // namespace launcher
