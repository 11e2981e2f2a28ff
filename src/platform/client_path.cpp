/*
 * Handles paths purely as text, without touching the disk, in either separator style. A path is
 * split into views of its elements, cleanPath folds those and writes them back, and joinPath and
 * isPathUnder work on the cleaned form, so "a//b/../c" and "a/c" count as the same path.
 */
#include "platform/client_path.h"

#include <algorithm>
#include <vector>

namespace launcher {

namespace {

bool isSeparator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

char separator(PathStyle style) {
    return style == PathStyle::Windows ? '\\' : '/';
}

// The views point into `path`, so its text must outlive the returned vector.
std::vector<std::string_view> elements(std::string_view path, PathStyle style) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the last character so that the final element is flushed too; the length
    // test drops the empty ones, as in "a//b".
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
            // A kept ".." cannot be cancelled by the next one: "a/../../b" drops "a", keeps the
            // second ".." and becomes "../b".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
                continue;
            }
            if (rooted) continue;  // nothing lies above the root
        }
        kept.push_back(e);
    }
    // A network share (\\server\share) keeps both of its leading separators.
    bool share = style == PathStyle::Windows && path.size() > 2 && isSeparator(path[0], style) &&
                 isSeparator(path[1], style) && !isSeparator(path[2], style);
    std::string out = rooted ? std::string(share ? 2 : 1, separator(style)) : std::string();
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

bool isPathUnder(std::string_view path, std::string_view folder, PathStyle style) {
    std::string cleanRoot = cleanPath(folder, style), cleanFull = cleanPath(path, style);
    if (isSeparator(cleanRoot.front(), style) != isSeparator(cleanFull.front(), style))
        return false;
    std::vector<std::string_view> root = elements(cleanRoot, style);
    std::vector<std::string_view> full = elements(cleanFull, style);
    // A cleaned "." has no elements to match, so a relative path passes here unless it starts with
    // "..".
    if (root.size() == 1 && root.front() == ".") root.clear();
    if (full.size() < root.size() || !std::equal(root.begin(), root.end(), full.begin()))
        return false;
    // The prefix match alone is not enough when the folder itself climbs: "../../x" starts with
    // the elements of "..", yet its second ".." leaves that folder.
    return std::find(full.begin() + static_cast<std::ptrdiff_t>(root.size()), full.end(),
                     std::string_view("..")) == full.end();
}

bool isAbsolutePath(std::string_view path, PathStyle style) {
    if (!path.empty() && isSeparator(path.front(), style)) return true;
    return style == PathStyle::Windows && path.size() >= 2 && path[1] == ':';
}

}  // namespace launcher
