#include "core/selfupdate/handover_mark.h"

#include <optional>
#include <string>

#include "platform/environment.h"

namespace launcher {

namespace {

// Holds the version the hand-over installed, so a stray value in a player's environment
// does not switch updates off for another build.
constexpr const char* kHandOverVariable = "MORVEK_LAUNCHER_HANDED_OVER";

}  // namespace

void markHandOver(const char* version) {
    setEnvironment(kHandOverVariable, version);
}

bool takeHandOverMark(const char* ownVersion) {
    std::optional<std::string> mark = takeEnvironment(kHandOverVariable);
    return mark && *mark == ownVersion;
}

}  // namespace launcher
