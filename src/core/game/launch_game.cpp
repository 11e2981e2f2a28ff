/*
 * Starts the installed game and logs how that went. Outside Windows, startGame makes the path
 * absolute and looks at the file's first two bytes: a Windows program goes through the configured
 * command with its prefix and variables, anything else straight to startProgram. Errors travel
 * back as Status values, and launchGame alone prints them.
 */
#include "core/game/launch_game.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/texts/log_line.h"
#include "platform/detached_process.h"
#include "platform/file.h"
#include "platform/output.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

// Whether the file begins as a Windows program does ("MZ").
bool isWindowsProgram(const fs::path& path) {
    Result<File> file = File::openRead(path);
    // A file that cannot be opened counts as no Windows program, so startProgram gets it and its
    // error is the one reported.
    if (!file.ok()) return false;
    char head[2] = {};
    Result<std::size_t> n = file.value().read(head, sizeof head);
    return n.ok() && n.value() == 2 && head[0] == 'M' && head[1] == 'Z';
}

// "~/x" from the home folder, a relative path from the launcher's folder.
std::string prefixPath(const std::string& written) {
    const char* home = std::getenv("HOME");
    // With HOME unset or empty, "~/x" falls through and is resolved like a relative path.
    if (written.starts_with("~/") && home != nullptr && *home != '\0')
        return (fs::path(home) / written.substr(2)).string();
    std::error_code ec;
    fs::path absolute = fs::absolute(written, ec);
    return ec ? written : absolute.lexically_normal().string();
}

// The Windows game through the player's command (Wine by default).
Status startThroughCommand(const fs::path& game, const GameSettings& settings) {
    std::vector<std::string> argv = windowsGameCommand(settings);
    argv.push_back(game.string());
    std::vector<std::string> environment;
    if (!settings.winePrefix.empty())
        environment.push_back("WINEPREFIX=" + prefixPath(settings.winePrefix));
    for (const auto& [name, value] : settings.environment) {
        std::string variable = name;
        variable += '=';
        variable += value;
        environment.push_back(std::move(variable));
    }
    Status started = startCommand(argv, environment);
    // startGame has already seen that the game exists, so NotFound here is about the command; the
    // separate code keeps it apart from a missing game.
    if (!started.ok() && started.error().code() == ErrorCode::NotFound)
        return Error(ErrorCode::RunnerMissing, started.error().text());
    return started;
}
#endif

Status startGame(const std::string& gamePath, const GameSettings& settings) {
#ifndef _WIN32
    std::error_code ec;
    fs::path game = fs::absolute(utf8Path(gamePath), ec).lexically_normal();
    // A missing game skips the command and reaches startProgram below, which gets the path as
    // given, not the absolute one.
    if (!ec && fs::exists(game, ec) && isWindowsProgram(game))
        return startThroughCommand(game, settings);
#else
    (void)settings;
#endif
    return startProgram(gamePath, {});
}

}  // namespace

Status launchGame(const ClientInstall& install, const GameSettings& game) {
    printLine(log_line::launchingGame());
    Status started = startGame(install.gamePath(), game);
    if (!started.ok()) printLine(started.error().text());
    return started;
}

}  // namespace launcher
