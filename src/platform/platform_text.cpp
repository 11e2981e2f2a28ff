/*
 * Builds the two Russian log sentences about a start in a system folder. Folder names and the
 * cause go in unchanged, so they must already be UTF-8.
 */
#include "platform/platform_text.h"

namespace launcher::platform_text {

std::string leftSystemFolder(const std::string& here, const std::string& own) {
    return "Лаунчер запущен в системной папке " + here + ": рабочей папкой стала его папка " + own;
}

std::string stuckInSystemFolder(const std::string& here, const std::string& why) {
    return "Лаунчер запущен в системной папке " + here + " и не может перейти в свою: " + why;
}

}  // namespace launcher::platform_text
