#include "sync/embedded_game.h"

#include <filesystem>

#include "base/file.h"
#include "embedded_resources.h"
#include "shell/launch_game.h"

namespace launcher {

void extractWowExe() {
    std::error_code ec;
    std::filesystem::create_directories(kClientFolder, ec);
    if (ec) return;
    Result<File> opened = File::createTruncate(kGameExecutable);
    if (!opened.ok()) return;
    File& file = opened.value();
    std::span<const unsigned char> data = wowExeData();
    if (file.writeAll({reinterpret_cast<const char*>(data.data()), data.size()})) return;
    file.setMode(0755);  // a failure here leaves a complete file; nothing to report
}

}  // namespace launcher
