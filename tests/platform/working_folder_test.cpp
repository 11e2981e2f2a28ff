// Which working folders count as the system's: the Windows folder and all under it.
#include "platform/working_folder.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(SystemFolder, TheWindowsFolderAndAllUnderItCount) {
    const std::vector<std::string> system{"C:\\Windows", "C:\\Windows\\system32", ""};
    const std::pair<const char*, bool> cases[] = {
        {"C:\\Windows", true},
        {"c:/windows/", true},
        {"C:\\WINDOWS\\System32", true},
        {"C:\\Windows\\SysWOW64", true},
        {"C:\\Windows\\Temp\\deep\\folder", true},
        {"C:\\WindowsApps", false},  // shares the beginning of the name only
        {"C:\\Games\\Windows", false},
        {"C:\\", false},
        {"D:\\Windows", false},
        {"", false},
    };
    for (auto [folder, counts] : cases) EXPECT_EQ(isSystemFolder(folder, system), counts) << folder;
}

}  // namespace
}  // namespace launcher
