#pragma once

#include <span>
#include <string_view>

namespace launcher {

// Files the build puts into the program; read-only for the whole run.
std::span<const unsigned char> wowExeData();
std::span<const unsigned char> faviconData();
std::string_view extraCaData();

}  // namespace launcher
