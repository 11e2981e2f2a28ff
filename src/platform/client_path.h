#pragma once

#include <set>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/mutex.h"

namespace launcher {

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// Lexical clean: drops empty and "." elements, lets ".." remove the element before it
// (keeping it where there is none), and writes the style's separator. On the Windows
// style both '/' and '\' separate, and a share (\\server\share) keeps its two leading
// separators. An empty result is ".".
std::string cleanPath(std::string_view path, PathStyle style);

// The folder joined with a key: leading separators of the key dropped, one separator
// between, the result cleaned.
std::string joinPath(std::string_view folder, std::string_view key, PathStyle style);

// Whether `path`, cleaned, is `folder` or lies under it, by its words alone: both rooted
// or neither, the folder's elements first, no ".." after them.
bool isPathUnder(std::string_view path, std::string_view folder, PathStyle style);

// Whether the path begins at a root: "/", "\\server" or a drive ("C:") in the Windows style.
bool isAbsolutePath(std::string_view path, PathStyle style);

// Refuses (Unsafe) a path inside `clientFolder` whose folder, once the links and junctions
// on its existing part are followed, lies outside it: a file must never be written
// elsewhere through a link. The client folder itself may be a link.
Status checkFolderStaysInside(std::string_view clientFolder, std::string_view fullPath);

// checkFolderStaysInside for the files of one sync, remembering the folders found inside:
// thousands of files lie in a few folders, and resolving a path costs a call per element.
class ClientFolderGuard {
public:
    explicit ClientFolderGuard(std::string clientFolder) : root_(std::move(clientFolder)) {}
    Status check(std::string_view fullPath);

private:
    const std::string root_;
    Mutex mutex_;
    std::set<std::string, std::less<>> inside_ GUARDED_BY(mutex_);
};

}  // namespace launcher
