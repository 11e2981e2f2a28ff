// A Windows child program for the platform tests. Records how it was started in
// "win_child.log" in its working directory:
//   win_child [args...]          records its arguments, standard handles and console
//   win_child --sleep MS         records, sleeps, then writes "alive-after-sleep"
//   win_child --spawn [args...]  starts "win_child.exe --sleep 800" detached, then exits
#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/detached_process.h"
#include "platform/utf8_path.h"

namespace {

std::string utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

const char* handleKind(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
    switch (GetFileType(h)) {
        case FILE_TYPE_CHAR:
            return "char";
        case FILE_TYPE_DISK:
            return "disk";
        case FILE_TYPE_PIPE:
            return "pipe";
        default:
            return "unknown";
    }
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::ofstream log("win_child.log", std::ios::app | std::ios::binary);
    log << "start\n";
    for (int i = 0; i < argc; ++i) log << "arg" << i << "=" << utf8(argv[i]) << "\n";
    log << "stdin=" << handleKind(STD_INPUT_HANDLE) << " stdout=" << handleKind(STD_OUTPUT_HANDLE)
        << " stderr=" << handleKind(STD_ERROR_HANDLE) << "\n";
    log << "console=" << (GetConsoleWindow() != nullptr ? "yes" : "no") << "\n";
    log << "end\n";
    log.close();
    std::string mode = argc > 1 ? utf8(argv[1]) : "";
    if (mode == "--sleep" && argc > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(_wtoi(argv[2])));
        std::ofstream("win_child.log", std::ios::app) << "alive-after-sleep\n";
    } else if (mode == "--spawn") {
        launcher::runDetached(launcher::pathText(launcher::utf8Path(utf8(argv[0]))),
                              {"--sleep", "800"});
    }
    return 0;
}
