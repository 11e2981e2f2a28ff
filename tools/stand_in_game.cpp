// Stands in for the game executable: records how it was started, so tests and the demo
// can see it. Writes to $STAND_IN_LOG, or "stand_in_game.log" in its working directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

const char* streamState(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return "closed";
    struct stat null {};
    if (stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev)
        return "null";
    return "other";
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened: an open would take the lowest free descriptor.
    std::string streams = std::string("stdin=") + streamState(0) + " stdout=" + streamState(1) +
                          " stderr=" + streamState(2);
    const char* logPath = std::getenv("STAND_IN_LOG");
    if (logPath != nullptr && *logPath == '\0') logPath = nullptr;
    std::ofstream log(logPath != nullptr ? logPath : "stand_in_game.log", std::ios::app);
    log << "start pid=" << getpid() << " pgid=" << getpgrp() << " ppid=" << getppid() << "\n";
    log << "cwd=" << std::filesystem::current_path().string() << "\n";
    log << streams << "\n";
    for (int i = 0; i < argc; ++i) log << "arg" << i << "=" << argv[i] << "\n";
    log << "end\n";
    log.flush();
    if (const char* wait = std::getenv("STAND_IN_SLEEP_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(wait)));
        std::ofstream(logPath != nullptr ? logPath : "stand_in_game.log", std::ios::app)
            << "alive-after-sleep\n";
    }
    return 0;
}
