#include "core/selfupdate/startup_args.h"

#include <string_view>

#include "platform/environment.h"
#include "platform/launcher_files.h"

namespace launcher {

namespace {

// Holds the version the hand-over installed, so a stray value in a player's environment
// does not switch updates off for another build.
constexpr const char* kHandOverVariable = "MORVEK_LAUNCHER_HANDED_OVER";

}  // namespace

bool isHandOverStart(int argc, const char* const* argv) {
    return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == kHandOverMarker;
}

StartOptions readStartOptions(int argc, const char* const* argv, const char* ownVersion) {
    StartOptions options;
    options.takeOver = isHandOverStart(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::string_view(argv[i]) == "--verify") options.verifyAll = true;
    }
    std::optional<std::string> mark = takeEnvironment(kHandOverVariable);
    options.afterHandOver = mark && *mark == ownVersion;
    return options;
}

void markHandOver(const char* version) {
    setEnvironment(kHandOverVariable, version);
}

}  // namespace launcher
