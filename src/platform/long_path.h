#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {

// The extended-length form ("\\?\C:\...", "\\?\UNC\server\share\...") of a Windows path,
// which lifts the 260-character limit without the system's long-path setting. Windows
// takes such a path as it is, so it is made absolute against `currentFolder` and cleaned
// here: '/' becomes '\', "." elements go, ".." removes the element before it (never the
// root). A path already in that form, or a device path ("\\.\"), stays as it is.
std::string extendedLengthPath(std::string_view path, std::string_view currentFolder);

// The path to hand to the system's file calls: on Windows its extended-length form
// against the working folder, elsewhere the path itself.
std::filesystem::path systemPath(const std::filesystem::path& path);

}  // namespace launcher
