#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace launcher::test {

// One start of the stand-in game as it logged it: "arg0", "cwd", "stdin", "fds", ...
using GameStart = std::map<std::string, std::string>;

// The starts the stand-in game logged to `log`, in order.
std::vector<GameStart> gameStarts(const std::filesystem::path& log);

// A fresh working folder whose stand-in game logs to "game.log" there.
class StandInGameFixture : public TempDirFixture {
protected:
    StandInGameFixture();

    // Copies the stand-in game to `where`, making its folders.
    static void installGame(const std::filesystem::path& where);
    // The logged starts once `n` of them have ended (fewer after 10 s).
    std::vector<GameStart> waitForStarts(std::size_t n) const;

    std::filesystem::path log_;
};

}  // namespace launcher::test
