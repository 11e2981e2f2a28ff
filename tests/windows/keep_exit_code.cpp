// Runs a program and writes the exit code Windows reports for it to a file before ending:
//   keep_exit_code.exe <code file> <program> [args...]
// Wine's server sends SIGKILL to a program's Linux process that has not gone about half a
// second after its last thread ended, which a loaded machine's exit can take; whoever waits
// for that Linux process then reads 137, not the code the program passed to ExitProcess.
// cmake/wine-run runs programs through this and reads the file instead.
//
// The program gets this program's standard handles, its console if it has one (this is a
// console program, as the tests are), its folder and its environment.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/detached_process.h"
#include "platform/windows_error.h"

namespace {

// The program's file where Wine would look for it first: the working folder, so that a
// program of the same name beside this one is never taken instead. Empty for a program
// to be found on the search path ("reg").
std::wstring programFile(const wchar_t* given) {
    if (GetFileAttributesW(given) == INVALID_FILE_ATTRIBUTES) return {};
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(given, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return {};
    full.resize(n);
    return full;
}

bool writeCode(const wchar_t* file, DWORD code) {
    HANDLE out =
        CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    std::string text = std::to_string(code) + "\n";
    DWORD written = 0;
    bool ok = WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
    return CloseHandle(out) && ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: keep_exit_code <code file> <program> [args...]\n");
        return 2;
    }
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) args.push_back(launcher::narrow(argv[i]));
    std::wstring commandLine = launcher::widen(launcher::windowsCommandLine(args));
    std::wstring program = programFile(argv[2]);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    // Wine on a loaded machine now and then fails a start with its own internal error
    // (1359), the program never run: that start is tried again, a few times.
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0) Sleep(500);
        if (CreateProcessW(program.empty() ? nullptr : program.c_str(), commandLine.data(), nullptr,
                           nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
            error = ERROR_SUCCESS;
            break;
        }
        error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR) break;
    }
    if (error != ERROR_SUCCESS) {
        std::fprintf(stderr, "keep_exit_code: cannot start %ls: error %lu\n", argv[2], error);
        return 127;
    }
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hProcess);
    if (!writeCode(argv[1], code)) {
        std::fprintf(stderr, "keep_exit_code: cannot write %ls: error %lu\n", argv[1],
                     GetLastError());
        return 126;
    }
    return static_cast<int>(code);
}
