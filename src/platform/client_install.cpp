#include "platform/client_install.h"

namespace launcher {

ClientInstall::ClientInstall(std::string_view folder) {
    if (!folder.empty()) folder_ = cleanPath(folder, kNativePathStyle);
}

std::string ClientInstall::filePath(std::string_view key, PathStyle style) const {
    return joinPath(folder_, key, style);
}

bool ClientInstall::holds(std::string_view fullPath, PathStyle style) const {
    if (fullPath.find('\0') != std::string_view::npos) return false;
    return isPathUnder(fullPath, folder_, style);
}

std::string ClientInstall::gamePath() const {
    // Spelled as it always was for the default folder: the log and the game's own
    // command line show it.
    if (isDefault()) return std::string("./") + kClientFolderName + "/" + kGameFileName;
    std::string game = filePath(kGameFileName);
    return isAbsolutePath(game, kNativePathStyle) ? game : "./" + game;
}

}  // namespace launcher
