/*
 * Writes one time-stamped line to stderr and ends the process with exit code 1.
 */
#include "shell/fatal_log.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "base/process_exit.h"

namespace launcher {

void fatalLine(std::string_view message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char prefix[32];
    std::size_t n = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);
    std::string line(prefix, n);
    line += message;
    line += '\n';
    // Pending normal output goes out first, so it precedes the fatal line. The line is then
    // written in a single call, which keeps it in one piece.
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    exitNow(1);
}

}  // namespace launcher
