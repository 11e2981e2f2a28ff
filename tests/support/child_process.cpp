/*
 * Starts a program with fork and exec, sends its output to two temporary files and reads them back
 * on demand, so a test can look at the output while the child still runs. The constructor returns
 * without waiting for exec to succeed; a failed start shows up later as an exit status from
 * wait(). wait() reaps the child and notes it in reaped_, which tells the destructor whether there
 * is still a process to kill.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace launcher::test {

namespace {
// The process id keeps parallel test programs apart, the counter the children within one.
std::filesystem::path captureFile(const char* kind) {
    static std::atomic<int> counter{0};
    return std::filesystem::temp_directory_path() / ("launcher-child-" + std::to_string(getpid()) +
                                                     "-" + std::to_string(counter++) + "." + kind);
}
}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env,
                           const std::filesystem::path& workDir)
    : outPath_(captureFile("out")), errPath_(captureFile("err")) {
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setpgid(0, 0);  // its own group, so the whole tree can be ended at the end
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // and it goes when the test is killed
        int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        // Status 126 means the working folder couldn't be entered, 127 below that the program
        // couldn't be run. _exit skips the exit handlers copied from the test process.
        if (chdir(workDir.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // No PATH search is made, and a relative program path is resolved after the chdir above.
        execv(args[0], args.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (!reaped_ && pid_ > 0) {
        kill(-pid_, SIGKILL);
        // Covers a child that hasn't yet made its own group.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove(outPath_, ec);
    std::filesystem::remove(errPath_, ec);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    std::optional<int> status;
    waitFor(
        [&] {
            int raw = 0;
            // WNOHANG gives 0 while the child runs, so the poll goes on.
            if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
            reaped_ = true;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return true;
        },
        timeout);
    return status;
}

std::string ChildProcess::out() const {
    return readFile(outPath_);
}
std::string ChildProcess::err() const {
    return readFile(errPath_);
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace launcher::test
