#include "core/game/launch_game.h"

#include "core/texts/log_line.h"
#include "platform/detached_process.h"
#include "platform/launcher_files.h"
#include "platform/output.h"

namespace launcher {

Status launchGame() {
    printLine(log_line::launchingGame());
    Status started = startProgram(kGameExecutable, {});
    if (!started.ok()) printLine(started.error().text());
    return started;
}

}  // namespace launcher
