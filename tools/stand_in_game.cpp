// Stands in for the game executable: records how it was started, so tests and the demo
// can see it. Writes to $STAND_IN_LOG, or "stand_in_game.log" in its working directory.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// "closed", "null" (the null device) or "other".
const char* streamState(int fd) {
#ifdef _WIN32
    (void)fd;
    return "other";
#else
    struct stat st {};
    if (fstat(fd, &st) != 0) return "closed";
    struct stat null {};
    if (stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev)
        return "null";
    return "other";
#endif
}

// The descriptors it was started with besides the three standard ones, as "3,7".
std::string inheritedDescriptors() {
    std::string list;
#ifndef _WIN32
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::string fd = entry.path().filename().string();
        if (fd == "0" || fd == "1" || fd == "2") continue;
        struct stat st {};
        // The listing's own descriptor points at /proc/self/fd itself.
        if (stat(entry.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        list += (list.empty() ? "" : ",") + fd;
    }
#endif
    return list;
}

std::string processIds() {
#ifdef _WIN32
    return "pid=" + std::to_string(_getpid());
#else
    return "pid=" + std::to_string(getpid()) + " pgid=" + std::to_string(getpgrp()) +
           " ppid=" + std::to_string(getppid());
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened: an open would take the lowest free descriptor.
    std::string streams = std::string("stdin=") + streamState(0) + " stdout=" + streamState(1) +
                          " stderr=" + streamState(2);
    std::string inherited = inheritedDescriptors();
    const char* logPath = std::getenv("STAND_IN_LOG");
    if (logPath != nullptr && *logPath == '\0') logPath = nullptr;
    std::string path = logPath != nullptr ? logPath : "stand_in_game.log";
    std::ofstream log(path, std::ios::app);
    log << "start " << processIds() << "\n";
    log << "cwd=" << std::filesystem::current_path().string() << "\n";
    log << streams << "\n";
    log << "fds=" << inherited << "\n";
    for (int i = 0; i < argc; ++i) log << "arg" << i << "=" << argv[i] << "\n";
    log << "end\n";
    log.flush();
    if (const char* wait = std::getenv("STAND_IN_SLEEP_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(wait)));
        std::ofstream(path, std::ios::app) << "alive-after-sleep\n";
    }
    return 0;
}
