#include "platform/working_folder.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>

#include "platform/platform_text.h"
#include "platform/utf8_path.h"
#include "platform/windows_error.h"
#endif

namespace launcher {

namespace {

// Folded for comparison: ASCII letters in lower case, '/' as '\', no trailing separator.
std::string comparable(std::string_view path) {
    std::string folded;
    for (char c : path) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        folded += c;
    }
    while (folded.size() > 1 && folded.back() == '\\') folded.pop_back();
    return folded;
}

}  // namespace

bool isSystemFolder(std::string_view folder, const std::vector<std::string>& systemFolders) {
    std::string here = comparable(folder);
    for (const std::string& system : systemFolders) {
        // folderFrom gives an empty string when its call fails. As a root it would match every
        // path that begins with a separator, such as a network path.
        if (system.empty()) continue;
        std::string root = comparable(system);
        // The separator after the root keeps siblings out: "c:\windows\temp" lies under
        // "c:\windows", "c:\windowsold" does not. The index is in range, because equal strings
        // were accepted before it.
        if (here == root || (here.starts_with(root) && here[root.size()] == '\\')) return true;
    }
    return false;
}

#ifdef _WIN32

namespace {

using FolderCall = UINT(WINAPI*)(LPWSTR, UINT);

std::string folderFrom(FolderCall call) {
    wchar_t buffer[MAX_PATH + 1];
    UINT n = call(buffer, MAX_PATH + 1);
    // On success n is the length without the terminator; it is 0 on failure and the needed size
    // when the buffer is too small. Both of these give an empty string.
    return n > 0 && n <= MAX_PATH ? narrow(std::wstring_view(buffer, n)) : std::string();
}

std::string currentFolder() {
    // This call counts the terminator, the second does not, so the resize below trims it off.
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(n, L'\0');
    n = GetCurrentDirectoryW(n, buffer.data());
    buffer.resize(n);
    return narrow(buffer);
}

std::wstring ownFolder() {
    // Room for the longest path Windows supports, so no measuring call is needed.
    std::wstring buffer(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return std::filesystem::path(buffer).parent_path().wstring();
}

}  // namespace

std::vector<std::string> systemFolders() {
    // The Windows folder holds System32 and SysWOW64; those are named as well, should
    // the system keep them elsewhere.
    return {folderFrom(GetWindowsDirectoryW), folderFrom(GetSystemDirectoryW),
            folderFrom(GetSystemWow64DirectoryW)};
}

std::optional<std::string> leaveSystemFolder() {
    std::string here = currentFolder();
    if (!isSystemFolder(here, systemFolders())) return std::nullopt;
    std::wstring own = ownFolder();
    if (own.empty() || !SetCurrentDirectoryW(own.c_str()))
        return platform_text::stuckInSystemFolder(here, windowsError("chdir").text());
    return platform_text::leftSystemFolder(here, narrow(own));
}

#else

std::vector<std::string> systemFolders() {
    return {"/bin",  "/boot", "/dev",  "/etc", "/lib", "/lib32",   "/lib64",   "/libx32",
            "/proc", "/run",  "/sbin", "/sys", "/usr", "/var/lib", "/var/log", "/var/cache"};
}

std::optional<std::string> leaveSystemFolder() {
    return std::nullopt;
}

#endif

bool isSystemPlace(std::string_view folder) {
#ifdef _WIN32
    return isSystemFolder(folder, systemFolders());
#else
    for (const std::string& place : systemFolders())
        if (folder == place || (folder.starts_with(place) && folder[place.size()] == '/'))
            return true;
    return false;
#endif
}

}  // namespace launcher
