#include "platform/client_path.h"
#include "platform/client_install.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

// One table for both path styles, run on every platform.
TEST(ClientPath, JoinAndCleanInBothStyles) {
    struct Case {
        std::string key, posix, windows;
        bool inside;
    };
    const Case cases[] = {
        {"Data/a.bin", "WoWClient/Data/a.bin", "WoWClient\\Data\\a.bin", true},
        {"Wow.exe", "WoWClient/Wow.exe", "WoWClient\\Wow.exe", true},
        {"/lead/x", "WoWClient/lead/x", "WoWClient\\lead\\x", true},
        {"//a//b/", "WoWClient/a/b", "WoWClient\\a\\b", true},
        {"./a/./b", "WoWClient/a/b", "WoWClient\\a\\b", true},
        {"a/../b", "WoWClient/b", "WoWClient\\b", true},
        {"", "WoWClient", "WoWClient", true},
        {"../outside.txt", "outside.txt", "outside.txt", false},
        {"../../up", "../up", "..\\up", false},
        {"..", ".", ".", false},
        {"../WoWClient/back.bin", "WoWClient/back.bin", "WoWClient\\back.bin", true},
        {"../WoWClientX/a", "WoWClientX/a", "WoWClientX\\a", false},
    };
    for (const Case& c : cases) {
        std::string posix = ClientInstall().filePath(c.key, PathStyle::Posix);
        std::string windows = ClientInstall().filePath(c.key, PathStyle::Windows);
        EXPECT_EQ(posix, c.posix) << c.key;
        EXPECT_EQ(windows, c.windows) << c.key;
        EXPECT_EQ(ClientInstall().holds(posix, PathStyle::Posix), c.inside) << c.key;
        EXPECT_EQ(ClientInstall().holds(windows, PathStyle::Windows), c.inside) << c.key;
    }
}

TEST(ClientPath, BackslashSeparatesOnlyInTheWindowsStyle) {
    EXPECT_EQ(ClientInstall().filePath("Data\\a.bin", PathStyle::Windows),
              "WoWClient\\Data\\a.bin");
    EXPECT_EQ(ClientInstall().filePath("Data\\a.bin", PathStyle::Posix), "WoWClient/Data\\a.bin");
    EXPECT_EQ(ClientInstall().filePath("..\\..\\x", PathStyle::Windows), "..\\x");
    EXPECT_EQ(ClientInstall().filePath("..\\..\\x", PathStyle::Posix), "WoWClient/..\\..\\x");
}

TEST(ClientPath, CleanKeepsRootAndLeadingParents) {
    EXPECT_EQ(cleanPath("/../a/", PathStyle::Posix), "/a");
    EXPECT_EQ(cleanPath("../../a", PathStyle::Posix), "../../a");
    EXPECT_EQ(cleanPath("", PathStyle::Posix), ".");
    EXPECT_EQ(cleanPath("a/b/../..", PathStyle::Windows), ".");
}

}  // namespace
}  // namespace launcher
