#include "support/stand_in_game.h"

#include <cstdlib>
#include <sstream>

#include "support/child_process.h"

namespace launcher::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<GameStart> gameStarts(const fs::path& log) {
    std::vector<GameStart> starts;
    std::istringstream in(readFile(log));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("start ")) starts.emplace_back();
        auto eq = line.find('=');
        // Splits at the first '=', so a value may contain more of them; lines before the first
        // "start " are dropped.
        if (!starts.empty() && eq != std::string::npos && !line.starts_with("start ")) {
            starts.back()[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // This line holds several pairs: "stdin=x fds=3" is first stored whole under "stdin", then
        // split at spaces into "stdin" = "x" and "fds" = "3".
        if (!starts.empty() && line.starts_with("stdin=")) {
            std::istringstream streams(line);
            for (std::string kv; streams >> kv;) {
                auto e = kv.find('=');
                starts.back()[kv.substr(0, e)] = kv.substr(e + 1);
            }
        }
    }
    return starts;
}

StandInGameFixture::StandInGameFixture() : log_(dir() / "game.log") {
    unsetenv("OS");
    setenv("STAND_IN_LOG", log_.c_str(), 1);
}

void StandInGameFixture::installGame(const fs::path& where) {
    fs::create_directories(where.parent_path());
    fs::copy_file(standInGame(), where, fs::copy_options::overwrite_existing);
}

std::vector<GameStart> StandInGameFixture::waitForStarts(std::size_t n) const {
    std::vector<GameStart> starts;
    waitFor(
        [&] {
            // Parses afresh on each poll; the closing "end" line shows that the last start is
            // fully logged.
            starts = gameStarts(log_);
            return starts.size() >= n && readFile(log_).ends_with("end\n");
        },
        10s);
    return starts;
}

}  // namespace launcher::test
