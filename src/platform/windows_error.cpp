#ifdef _WIN32

#include "platform/windows_error.h"

#include <windows.h>

#include <string>

namespace launcher {

std::wstring widen(std::string_view utf8) {
    // Returned early because the conversion call treats a length of 0 as an error.
    if (utf8.empty()) return {};
    int size = static_cast<int>(utf8.size());
    // The first call measures, the second fills. With the length given, the view needs no
    // terminator and n counts none.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
    return wide;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    int size = static_cast<int>(wide.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

namespace {

ErrorCode codeOfWindowsError(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ErrorCode::NotFound;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ErrorCode::DiskFull;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return ErrorCode::AccessDenied;
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
            return ErrorCode::NotAProgram;
        default:
            return ErrorCode::FileIo;
    }
}

}  // namespace

Error windowsError(std::string_view context) {
    // Read before anything else, since a later Windows call may overwrite it.
    DWORD code = GetLastError();
    wchar_t* text = nullptr;
    // The system allocates the buffer, hence LocalFree below. Inserts are ignored because no
    // arguments are passed for placeholders such as %1.
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // Stands as the cause when the system has no text for the code.
    std::string cause = "error " + std::to_string(code);
    if (text != nullptr) {
        std::string utf8 = narrow(text);
        LocalFree(text);
        // System messages usually end in a line break, which would split the sentence they are put
        // into.
        while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
            utf8.pop_back();
        if (!utf8.empty()) cause = utf8;
    }
    return Error::wrap(codeOfWindowsError(code), context, cause);
}

}  // namespace launcher

#endif
