#include "core/game/launch_game.h"

#include "platform/detached_process.h"
#include "platform/launcher_files.h"
#include "platform/output.h"

namespace launcher {

void launchGame() {
    printLine("Запускаем игру...");
    runDetached(kGameExecutable, {});
}

}  // namespace launcher
