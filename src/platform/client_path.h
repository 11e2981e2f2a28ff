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
// style both '/' and '\' separate. An empty result is ".".
std::string cleanPath(std::string_view path, PathStyle style);

// The folder joined with a key: leading separators of the key dropped, one separator
// between, the result cleaned.
std::string joinPath(std::string_view folder, std::string_view key, PathStyle style);

// Where a file-list key lives on disk: "./WoWClient/" joined with the key.
std::string clientFilePath(std::string_view key, PathStyle style = kNativePathStyle);

// False when the path's first element is not the client folder's name, i.e. the key
// climbed out of the client folder, or when the path holds a NUL byte, which the system
// would take for the end of the name.
bool isInsideClientFolder(std::string_view fullPath, PathStyle style = kNativePathStyle);

// Refuses (Unsafe) a path inside the client folder whose folder, once the links and
// junctions on its existing part are followed, lies outside the client folder: a file
// must never be written elsewhere through a link. The client folder itself may be a link.
Status checkFolderStaysInside(std::string_view fullPath);

// checkFolderStaysInside for the files of one sync, remembering the folders found inside:
// thousands of files lie in a few folders, and resolving a path costs a call per element.
class ClientFolderGuard {
public:
    Status check(std::string_view fullPath);

private:
    Mutex mutex_;
    std::set<std::string, std::less<>> inside_ GUARDED_BY(mutex_);
};

}  // namespace launcher
