#pragma once

// Where the game lives and how Play starts a game that is not a program of this system (the
// Windows game on Linux), as launcher.ini's [game] section and its [game.environment] say:
//
//   [game]
//   client_folder = "D:\Games\wow" ; the client; absolute or from the launcher's folder
//   command = wine              ; what starts it, the game's path its last argument
//   wine_prefix = ~/Games/wow   ; the Wine prefix (WINEPREFIX); none: Wine's own
//   on_start = minimise         ; the launcher once the game started: stay, minimise, close
//   [game.environment]
//   DXVK_HUD = fps              ; added to what the game's command sees

#include <string>
#include <utility>
#include <vector>

namespace launcher {

// What the launcher's window does once the game has started.
enum class OnGameStart { Stay, Minimise, Close };

struct GameSettings {
    // The client's folder as written (quotes taken off); empty: "WoWClient" beside the
    // launcher.
    std::string clientFolder;
    // The program and its arguments before the game's path; empty: "wine" from PATH.
    std::vector<std::string> command;
    std::string winePrefix;  // as written; "~/" means the home folder
    std::vector<std::pair<std::string, std::string>> environment;
    OnGameStart onStart = OnGameStart::Stay;

    bool operator==(const GameSettings&) const = default;
};

// What starts a Windows game where the system cannot: the command, "wine" by default.
inline std::vector<std::string> windowsGameCommand(const GameSettings& game) {
    return game.command.empty() ? std::vector<std::string>{"wine"} : game.command;
}

}  // namespace launcher
