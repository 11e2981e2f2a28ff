/*
 * Converts through std::u8string both ways, because std::filesystem::path takes char8_t text as
 * UTF-8 whatever the system's code page.
 */
#include "platform/utf8_path.h"

namespace launcher {

std::filesystem::path utf8Path(std::string_view text) {
    std::u8string bytes(text.begin(), text.end());
    return std::filesystem::path(bytes);
}

std::string pathText(const std::filesystem::path& path) {
    std::u8string bytes = path.u8string();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace launcher
