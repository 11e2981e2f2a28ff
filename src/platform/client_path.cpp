/*
 * Handles client paths purely as text, without touching the disk. elements splits a path,
 * cleanPath resolves the dots and joins it again, and clientFilePath uses both to place a key
 * under the client folder. isInsideClientFolder looks only at the first element, so it needs a
 * path that is already cleaned: there a climb shows up as a different first element.
 */
#include "platform/client_path.h"

#include <vector>

#include "platform/launcher_files.h"

namespace launcher {

namespace {

bool isSeparator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

char separator(PathStyle style) {
    return style == PathStyle::Windows ? '\\' : '/';
}

std::vector<std::string_view> elements(std::string_view path, PathStyle style) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the end so that the last element is stored too. Empty elements are
    // dropped: "a//b/" gives "a" and "b".
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path[i], style)) {
            if (i > start) parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

std::string cleanPath(std::string_view path, PathStyle style) {
    bool rooted = !path.empty() && isSeparator(path.front(), style);
    std::vector<std::string_view> kept;
    for (std::string_view e : elements(path, style)) {
        if (e == ".") continue;
        if (e == "..") {
            // A kept ".." cannot be cancelled by the next one: "a/../../b" becomes "../b", while
            // the rooted "/../b" becomes "/b".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
                continue;
            }
            if (rooted) continue;  // nothing lies above the root
        }
        kept.push_back(e);
    }
    std::string out = rooted ? std::string(1, separator(style)) : std::string();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += separator(style);
        out += kept[i];
    }
    return out.empty() ? "." : out;
}

std::string joinPath(std::string_view folder, std::string_view key, PathStyle style) {
    while (!key.empty() && isSeparator(key.front(), style)) key.remove_prefix(1);
    std::string joined(folder);
    joined += separator(style);
    joined += key;
    return cleanPath(joined, style);
}

std::string clientFilePath(std::string_view key, PathStyle style) {
    return joinPath(kClientFolder, key, style);
}

bool isInsideClientFolder(std::string_view fullPath, PathStyle style) {
    std::vector<std::string_view> parts = elements(fullPath, style);
    if (fullPath.find('\0') != std::string_view::npos) return false;
    // elements drops a leading separator, so the rooted case needs its own test; otherwise
    // "/WoWClient/x" would count as inside.
    return !parts.empty() && parts.front() == kClientFolderName &&
           !(!fullPath.empty() && isSeparator(fullPath.front(), style));
}

}  // namespace launcher
