#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {

// Paths travel through the program as UTF-8 text. On Windows a std::filesystem::path
// made straight from a narrow string would read it in the ANSI code page and mangle
// Cyrillic names; these two convert explicitly.
std::filesystem::path utf8Path(std::string_view text);
std::string pathText(const std::filesystem::path& path);

}  // namespace launcher
