#include "core/startup/client_folder.h"

#include "core/startup/player_settings.h"
#include "core/sync/retired_files.h"
#include "core/texts/log_line.h"
#include "core/texts/status_line.h"
#include "platform/output.h"

namespace launcher {

std::optional<std::string> clientFolderRefusedAtStart(const ClientInstall& install) {
    if (install.isDefault()) return std::nullopt;
    Status fits = checkClientFolder(install.folder(), false);
    if (fits.ok()) return std::nullopt;
    printLine(log_line::clientFolderRefused(fits.error().text()));
    return status_line::clientFolderRefused(install.folder(), fits.error().code());
}

std::string takeClientFolder(const std::string& folder, const std::filesystem::path& settingsFile,
                             const std::filesystem::path& installedFile) {
    if (Status fits = checkClientFolder(folder, true); !fits.ok()) {
        printLine(log_line::clientFolderRefused(fits.error().text()));
        return status_line::clientFolderRefused(folder, fits.error().code());
    }
    // The record goes first: were the folder kept with the old record, files this launcher
    // installed elsewhere could be taken for the adopted client's and retired from it.
    Status kept = saveInstalledFiles(installedFile, {});
    if (kept.ok()) kept = saveClientFolder(settingsFile, folder);
    if (!kept.ok()) {
        printLine(log_line::settingsNotSaved(kept.error().text()));
        return status_line::clientFolderNotKept(kept.error().text());
    }
    printLine(log_line::clientFolderChosen(folder));
    return "";
}

}  // namespace launcher
