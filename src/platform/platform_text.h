#pragma once

// What the platform layer tells the player, in the log.

#include <string>

namespace launcher::platform_text {

// Started in a system folder (`here`), the launcher works in its own (`own`) instead, or
// could not move there (`why`).
std::string leftSystemFolder(const std::string& here, const std::string& own);
std::string stuckInSystemFolder(const std::string& here, const std::string& why);

}  // namespace launcher::platform_text
