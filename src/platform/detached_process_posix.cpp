#ifndef _WIN32

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/detached_process.h"

extern char** environ;

namespace launcher {

namespace {

class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

Status spawnPlain(const Command& cmd, NativeFile nullFile) {
    std::vector<std::string> args{cmd.path};
    if (cmd.argv.size() > 1) args.insert(args.end(), cmd.argv.begin() + 1, cmd.argv.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnFileActions actions;
    // Output and error go to the null device, then standard input is closed. In this
    // order because a launcher started without standard input gets the null device as
    // descriptor 0 itself. Nothing else is inherited: not the kept-alive connections, not
    // the toolkit's descriptors.
    int rc = posix_spawn_file_actions_adddup2(actions.get(), nullFile, 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), nullFile, 2);
    if (rc == 0) rc = posix_spawn_file_actions_addclose(actions.get(), 0);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    pid_t pid = 0;
    if (rc == 0)
        rc = posix_spawn(&pid, cmd.path.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) return Error::fromErrno("posix_spawn " + cmd.path, rc);
    // The child is the launcher's until it ends: waited for, so that a game the player
    // quits leaves no zombie behind while the launcher stays open.
    std::thread([pid] { (void)waitpid(pid, nullptr, 0); }).detach();
    return Status::Ok();
}

Status noWindowsWay(const Command&) {
    return Error::fromErrno("CreateProcess", ENOSYS);  // no such call on this system
}

}  // namespace

ProcessStarter platformStarter() {
    return ProcessStarter{noWindowsWay, spawnPlain};
}

}  // namespace launcher

#endif
