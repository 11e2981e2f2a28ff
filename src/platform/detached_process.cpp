/*
 * Starts programs without waiting for them, their standard streams tied to the null device.
 * startProgram and startCommand each fill a Command and hand it to startDetachedProcess, which
 * picks one of the starter's two ways; runDetached turns a failure into the end of the process.
 * windowsCommandLine stands apart and only builds text.
 */
#include "platform/detached_process.h"

#include <filesystem>

#include "platform/fatal_log.h"
#include "platform/output.h"
#include "platform/utf8_path.h"

namespace launcher {

Status startDetachedProcess(Command cmd, const ProcessStarter& starter) {
    Result<NullFile> opened = openNullFile();
    if (!opened.ok()) return opened.error();
    NullFile nullFile = std::move(opened.value());

    cmd.stdIn = cmd.stdOut = cmd.stdErr = nullFile.native();
    Status started;
    if (windowsWayFromEnv()) {
        cmd.creationFlags = kDetachedCreationFlags;
        started = starter.windowsWay(cmd);
    } else {
        started = starter.plainWay(cmd, nullFile.native());
    }
    // The null device must stay open until the starter has returned, as the child receives it
    // during creation. A failed close is only printed, because the child may already be running
    // and `started` must still say so.
    if (Status closed = nullFile.close(); !closed.ok()) printLine(closed.error().text());
    return started;
}

Status startProgram(std::string_view path, const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path absolute = fs::absolute(utf8Path(path), ec);
    if (ec) return Error::wrap("Failed to get absolute path", ec.message());
    std::string exePath = pathText(absolute.lexically_normal().make_preferred());

    (void)fs::status(utf8Path(exePath), ec);
    // Only a missing file is turned away here; after other errors the start is still tried and
    // reports its own cause.
    if (ec == std::errc::no_such_file_or_directory)
        return Error(ErrorCode::NotFound, "Executable file does not exist: " + exePath);

    Command cmd;
    cmd.path = exePath;
    cmd.argv.push_back(exePath);
    cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
    if (Status err = startDetachedProcess(std::move(cmd)); !err.ok())
        return Error::wrap("Failed to start process", err.error());
    return Status::Ok();
}

Status startCommand(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment) {
    if (argv.empty() || argv.front().empty())
        return Error(ErrorCode::NotFound, "Failed to start process: no program named");
    Command cmd;
    cmd.path = argv.front();
    cmd.argv = argv;
    // "wine" is looked up in PATH, while "./wine" is used as a path.
    cmd.searchPath = cmd.path.find('/') == std::string::npos;
    cmd.environment = environment;
    if (Status err = startDetachedProcess(std::move(cmd)); !err.ok())
        return Error::wrap("Failed to start process", err.error());
    return Status::Ok();
}

void runDetached(std::string_view path, const std::vector<std::string>& args) {
    if (Status started = startProgram(path, args); !started.ok()) fatalLine(started.error().text());
}

std::string windowsCommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty()) line += ' ';
        // An empty argument must be quoted, or it would vanish from the line. Its two quotes also
        // keep `line` non-empty, which the space before the next argument depends on.
        if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += arg;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (char c : arg) {
            // Backslashes are held back until the next character shows whether they need escaping:
            // one before a quote becomes 1 * 2 + 1 = 3, one before a letter stays one.
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes are literal unless they precede a quote.
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            line += c;
            backslashes = 0;
        }
        // Before the closing quote every backslash must be doubled.
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

}  // namespace launcher
