/*
 * Turns the arguments and the hand-over's mark into one StartOptions; the marker counts only as
 * the first argument, "--verify" at any place.
 */
#include "core/startup/start_options.h"

#include <string_view>

#include "core/selfupdate/handover_mark.h"
#include "platform/launcher_files.h"
#include "platform/own_program.h"

namespace launcher {

bool isHandOverStart(int argc, const char* const* argv) {
    return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == kHandOverMarker;
}

StartOptions readStartOptions(int argc, const char* const* argv, const char* ownVersion) {
    StartOptions options;
    options.takeOver = isHandOverStart(argc, argv);
    // A second argument that launcherFileNamed gives no name for leaves the default file, as a
    // missing one does.
    if (options.takeOver && argc >= 3 && argv[2] != nullptr)
        options.launcherFile = launcherFileNamed(argv[2]).value_or(kLauncherFile);
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::string_view(argv[i]) == "--verify") options.verifyAll = true;
    }
    options.afterHandOver = takeHandOverMark(ownVersion);
    return options;
}

}  // namespace launcher
