#include "platform/own_program.h"

#include <filesystem>

#include "platform/launcher_files.h"
#include "platform/utf8_path.h"

namespace launcher {

std::string ownLauncherFile() {
#ifdef _WIN32
    return kLauncherFile;
#else
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !fs::equivalent(self.parent_path(), fs::current_path(ec), ec) || ec)
        return kLauncherFile;
    std::optional<std::string> named = launcherFileNamed(pathText(self.filename()));
    return named.value_or(kLauncherFile);
#endif
}

std::optional<std::string> launcherFileNamed(std::string_view name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\\0:", 4)) != std::string_view::npos)
        return std::nullopt;
    // The hand-over file itself is no launcher file to copy it over.
    if (name == kHandOverFile) return std::nullopt;
    return std::string(name);
}

}  // namespace launcher
