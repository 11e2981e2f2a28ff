/*
 * Replaces the launcher's program file in stages spread over several processes, which share only
 * fixed file names and the "update" argument. A stage that succeeds starts the next program and
 * ends its own process through exitNow; one that fails returns to its caller. The names are
 * relative, so all stages depend on the same working folder.
 */
#include "selfupdate/handover.h"

#include <filesystem>

#include "base/output.h"
#include "base/process_exit.h"
#include "selfupdate/file_ops.h"
#include "server/signed_download.h"
#include "shell/detached_process.h"

namespace launcher {

namespace {

// A file written with mode 0666 cannot be started on POSIX systems.
Status makeExecutable(const std::string& path) {
    std::error_code ec;
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(0755), ec);
    if (ec) return Error::fromCode("chmod " + path, ec);
    return std::nullopt;
}

}  // namespace

void handOverToServerBuild(const HttpClient& client, const LauncherVersion& version,
                           LauncherView& view) {
    Status err = downloadFileWithAuth(client, version.URL, kHandOverFile);
    if (!err) err = makeExecutable(kHandOverFile);
    // A failed permission change ends here too, so a file that cannot be started is not handed
    // over to.
    if (err) {
        view.showError(*err);
        return;
    }
    runDetached(kHandOverFile, {kHandOverMarker});
    exitNow(0);
}

void renameFile() {
    // A Status that tests true holds an error; it is dropped here and this build keeps running.
    if (copyFile(kHandOverFile, kLauncherFile, /*executable=*/true)) return;
    runDetached(kLauncherFile, {});
    exitNow(0);
}

void removeHandOverFile() {
    if (Status err = removeFile(kHandOverFile)) printLine(err->text());
}

}  // namespace launcher
