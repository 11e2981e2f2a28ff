#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/null_device.h"

namespace launcher {

// DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP
inline constexpr std::uint32_t kDetachedCreationFlags = 0x00000008 | 0x00000200;

struct Command {
    std::string path;
    std::vector<std::string> argv;  // argv[0] is the program's path
    // The plain way only: `path` is a program's name looked up in PATH (it holds no '/'),
    // and "NAME=value" entries added to (or replacing) the launcher's own environment.
    bool searchPath = false;
    std::vector<std::string> environment;
    NativeFile stdIn{};
    NativeFile stdOut{};
    NativeFile stdErr{};
    std::uint32_t creationFlags = 0;  // the Windows way only
};

// The platform's process creation for both ways; tests put a recorder in its place.
struct ProcessStarter {
    // Starts cmd with its creation flags and its three bound standard handles.
    std::function<Status(const Command&)> windowsWay;
    // Starts cmd.path with cmd.argv, no standard input, output and error on nullFile.
    std::function<Status(const Command&, NativeFile nullFile)> plainWay;
};

ProcessStarter platformStarter();

// Starts cmd detached: the launcher neither waits for the child nor keeps a handle of it.
Status startDetachedProcess(Command cmd, const ProcessStarter& starter = platformStarter());

// Makes path absolute, checks that it exists and starts it detached with args; returns
// once the child exists. A failure says so with the line the log keeps: "Executable file
// does not exist: <path>" (NotFound), or "Failed to start process: <cause>" (NotAProgram
// for a file this system cannot run). On Linux the child is reaped when it ends.
Status startProgram(std::string_view path, const std::vector<std::string>& args);

// Starts `argv[0]`, a program's name looked up in PATH or a path, detached with `argv`
// and `environment` ("NAME=value") added to the launcher's own; returns once the child
// exists. A failure: "Failed to start process: <cause>" (NotFound: no such program).
// The plain way only: Windows starts its programs itself.
Status startCommand(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment);

// startProgram for a process that has no window to say a failure in (the hand-over): a
// failure ends the process with its fatal line.
void runDetached(std::string_view path, const std::vector<std::string>& args);

// Joins argv into one command line by the Microsoft C runtime's rules, so that each
// element reaches the child as one argument.
std::string windowsCommandLine(const std::vector<std::string>& argv);

}  // namespace launcher
