#ifndef _WIN32

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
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

// The launcher's environment with `added` ("NAME=value") put in, each replacing a
// variable of that name.
std::vector<std::string> environmentWith(const std::vector<std::string>& added) {
    auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        bool replaced = std::any_of(added.begin(), added.end(), [&](const std::string& a) {
            return nameOf(a) == nameOf(entry);
        });
        if (!replaced) out.emplace_back(entry);
    }
    out.insert(out.end(), added.begin(), added.end());
    return out;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

Status spawnPlain(const Command& cmd, NativeFile nullFile) {
    std::vector<std::string> args{cmd.path};
    if (cmd.argv.size() > 1) args.insert(args.end(), cmd.argv.begin() + 1, cmd.argv.end());
    std::vector<char*> argv = pointersTo(args);
    std::vector<std::string> env;
    if (!cmd.environment.empty()) env = environmentWith(cmd.environment);
    std::vector<char*> envp = pointersTo(env);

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
    char** environment = cmd.environment.empty() ? environ : envp.data();
    if (rc == 0 && cmd.searchPath)
        rc = posix_spawnp(&pid, cmd.path.c_str(), actions.get(), nullptr, argv.data(), environment);
    else if (rc == 0)
        rc = posix_spawn(&pid, cmd.path.c_str(), actions.get(), nullptr, argv.data(), environment);
    if (rc != 0)
        return Error::fromErrno((cmd.searchPath ? "posix_spawnp " : "posix_spawn ") + cmd.path, rc);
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
