/*
 * Writes the built-in game executable through an atomic file, passing the first error back to the
 * caller.
 */
#include "core/sync/embedded_game.h"

#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/client_install.h"
#include "platform/utf8_path.h"

namespace launcher {

Status extractWowExe(const ClientInstall& install, std::span<const unsigned char> wowExeData) {
    // Made first, because the new file is created beside its target and needs the folder.
    if (Status err = createFolders(install.folderPath()); !err.ok()) return err;
    Result<AtomicFile> file =
        AtomicFile::create(utf8Path(install.gamePath()),
                           {.mode = 0755, .busyRetry = RetryPolicy{}});  // the game may be running
    if (!file.ok()) return file.error();
    if (Status err = file.value().write(
            {reinterpret_cast<const char*>(wowExeData.data()), wowExeData.size()});
        !err.ok()) {
        return err;
    }
    // Only this step replaces the game file, so its status decides the result.
    return file.value().commit();
}

}  // namespace launcher
