/*
 * Turns Windows paths into extended-length form by working on the text alone; nothing is looked up
 * on disk. The path is sorted by its prefix, split into a root and a rest, and put together again
 * by joinClean, except for extended and device paths, which skip the cleaning. A relative path
 * first sends the current folder through the same function to get its root and elements. On
 * Windows systemPath supplies the process's working folder, so its result depends on that folder
 * at the time of the call; elsewhere it changes nothing.
 */
#include "platform/long_path.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/utf8_path.h"
#include "platform/windows_error.h"
#endif

namespace launcher {

namespace {

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool hasDrive(std::string_view p) {
    return p.size() >= 2 && isDriveLetter(p[0]) && p[1] == ':';
}

// `rest` (separated by '\') cleaned onto `root`, which ".." never climbs above.
std::string joinClean(std::string root, std::string_view rest) {
    // The elements are views into the caller's text, which must outlive the call. "a\.\b\..\c"
    // leaves "a" and "c".
    std::vector<std::string_view> elements;
    while (!rest.empty()) {
        std::size_t cut = rest.find('\\');
        std::string_view element = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            if (!elements.empty()) elements.pop_back();
            continue;
        }
        elements.push_back(element);
    }
    // Added even when no elements follow: the root "\\?\C:" alone becomes "\\?\C:\", the drive's
    // root folder.
    root += '\\';
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) root += '\\';
        root += elements[i];
    }
    return root;
}

}  // namespace

std::string extendedLengthPath(std::string_view path, std::string_view currentFolder) {
    std::string p(path);
    for (char& c : p) {
        if (c == '/') c = '\\';
    }
    // Must come before the server test, because these prefixes also begin with two backslashes.
    if (p.starts_with("\\\\?\\") || p.starts_with("\\\\.\\")) return p;
    if (p.starts_with("\\\\")) {  // \\server\share\rest
        std::string_view unc = std::string_view(p).substr(2);
        std::size_t server = unc.find('\\');
        // Without the guard, npos + 1 would wrap to 0 and search from the start.
        std::size_t share = server == std::string_view::npos ? server : unc.find('\\', server + 1);
        std::string_view root = unc.substr(0, share);
        std::string_view rest = share == std::string_view::npos ? "" : unc.substr(share + 1);
        return joinClean("\\\\?\\UNC\\" + std::string(root), rest);
    }
    if (hasDrive(p) && p.size() > 2 && p[2] == '\\')
        return joinClean("\\\\?\\" + p.substr(0, 2), std::string_view(p).substr(3));
    // Relative to the current folder: its root, and its elements followed by the path's.
    std::string base = extendedLengthPath(currentFolder, "C:\\");
    // The server name starts at 8. In "\\?\UNC\srv\share\dir" the separators are found at 11 and
    // 17, so the root is "\\?\UNC\srv\share" and the folder "\dir". With nothing after the share
    // the search gives npos, which the next line limits to the length.
    std::size_t rootEnd = base.starts_with("\\\\?\\UNC\\") ? base.find('\\', base.find('\\', 8) + 1)
                                                           : 6;  // after "\\?\C:"
    rootEnd = std::min(rootEnd, base.size());
    std::string root = base.substr(0, rootEnd);
    std::string folder = base.substr(rootEnd);
    if (p.starts_with("\\")) return joinClean(root, p);  // the current drive's root
    if (hasDrive(p)) {  // "D:rest": on that drive, taken from its root when not current
        // Clearing bit 0x20 makes the drive letters compare without regard to case.
        bool current = root.size() == 6 && (root[4] & ~0x20) == (p[0] & ~0x20);
        if (!current) return joinClean("\\\\?\\" + p.substr(0, 2), std::string_view(p).substr(2));
        p = p.substr(2);
    }
    // With the folder "\games" on C:, "..\x" is joined as "\games\..\x" and cleaned to "\\?\C:\x".
    return joinClean(root, folder + "\\" + p);
}

#ifdef _WIN32

std::filesystem::path systemPath(const std::filesystem::path& path) {
    // The first call returns the size with the terminator, the second the length without it, so
    // the resize drops the terminator.
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(n, L'\0');
    n = GetCurrentDirectoryW(n, folder.data());
    folder.resize(n);
    return utf8Path(extendedLengthPath(pathText(path), narrow(folder)));
}

#else

std::filesystem::path systemPath(const std::filesystem::path& path) {
    return path;
}

#endif

}  // namespace launcher
