#pragma once

#include <string>
#include <string_view>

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
// climbed out of the client folder.
bool isInsideClientFolder(std::string_view fullPath, PathStyle style = kNativePathStyle);

}  // namespace launcher
