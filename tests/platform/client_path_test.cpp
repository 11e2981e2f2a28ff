/*
 * Checks how a key is joined to the client folder as text, and how the result is judged to lie
 * inside or outside it. These are two steps: filePath resolves dots and separators and lets a key
 * climb out, and holds or isPathUnder then tells whether it did. The style is an argument, so one
 * system can check both spellings; only the rows that build an install from a chosen folder are
 * tied to the native style.
 */
#include "platform/client_path.h"

#include <gtest/gtest.h>

#include "platform/client_install.h"

namespace launcher {
namespace {

// One table for both path styles, run on every platform.
TEST(ClientPath, JoinAndCleanInBothStyles) {
    struct Case {
        std::string key, posix, windows;
        bool inside;
    };
    // What counts is where the path ends, not the way there: "../WoWClient/back.bin" leaves the
    // folder and returns, so it is inside. The match is by whole elements, so "WoWClientX/a" is
    // outside although its text begins with the folder's name. The empty key gives the folder
    // itself, which counts as inside.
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
        std::string posix = ClientInstall::besideLauncher().filePath(c.key, PathStyle::Posix);
        std::string windows = ClientInstall::besideLauncher().filePath(c.key, PathStyle::Windows);
        EXPECT_EQ(posix, c.posix) << c.key;
        EXPECT_EQ(windows, c.windows) << c.key;
        EXPECT_EQ(ClientInstall::besideLauncher().holds(posix, PathStyle::Posix), c.inside)
            << c.key;
        EXPECT_EQ(ClientInstall::besideLauncher().holds(windows, PathStyle::Windows), c.inside)
            << c.key;
    }
}

TEST(ClientPath, BackslashSeparatesOnlyInTheWindowsStyle) {
    EXPECT_EQ(ClientInstall::besideLauncher().filePath("Data\\a.bin", PathStyle::Windows),
              "WoWClient\\Data\\a.bin");
    EXPECT_EQ(ClientInstall::besideLauncher().filePath("Data\\a.bin", PathStyle::Posix),
              "WoWClient/Data\\a.bin");
    // The first ".." cancels WoWClient and the second has nothing left to cancel, so it stays. In
    // the Posix style below, the whole key is one odd file name and climbs nowhere.
    EXPECT_EQ(ClientInstall::besideLauncher().filePath("..\\..\\x", PathStyle::Windows), "..\\x");
    EXPECT_EQ(ClientInstall::besideLauncher().filePath("..\\..\\x", PathStyle::Posix),
              "WoWClient/..\\..\\x");
}

TEST(ClientPath, CleanKeepsRootAndLeadingParents) {
    // A parent of the root is the root, so ".." vanishes here, while a relative path must keep it.
    EXPECT_EQ(cleanPath("/../a/", PathStyle::Posix), "/a");
    EXPECT_EQ(cleanPath("../../a", PathStyle::Posix), "../../a");
    EXPECT_EQ(cleanPath("", PathStyle::Posix), ".");
    EXPECT_EQ(cleanPath("a/b/../..", PathStyle::Windows), ".");
}

// A folder the player chose: its files joined under it, a key climbing out of it refused,
// whatever the folder is (absolute, above the launcher, the launcher's own, a share).
TEST(ClientInstallPaths, KeysStayUnderAChosenFolder) {
    struct Case {
        std::string folder;
        PathStyle style;
        std::string key, path;
        bool held;
    };
    // In the share row the two parents remove "wow" and "games" but the leading double backslash
    // stays. With the folder "." no prefix remains in the path, so "Data/a.mpq" is inside and only
    // a leading ".." marks an escape.
    const Case cases[] = {
        {"/home/p/Games/wow", PathStyle::Posix, "Data/a.mpq", "/home/p/Games/wow/Data/a.mpq", true},
        {"/home/p/Games/wow/", PathStyle::Posix, "../x", "/home/p/Games/x", false},
        {"/home/p/Games/wow", PathStyle::Posix, "../wow/x", "/home/p/Games/wow/x", true},
        {"/home/p/Games/wow", PathStyle::Posix, "../wowx/a", "/home/p/Games/wowx/a", false},
        {"/", PathStyle::Posix, "etc/passwd", "/etc/passwd", true},  // refused before: no root
        {"D:\\Games\\wow", PathStyle::Windows, "Data/a.mpq", "D:\\Games\\wow\\Data\\a.mpq", true},
        {"D:\\Games\\wow", PathStyle::Windows, "..\\..\\x", "D:\\x", false},
        {"\\\\nas\\games\\wow", PathStyle::Windows, "a.txt", "\\\\nas\\games\\wow\\a.txt", true},
        {"\\\\nas\\games\\wow", PathStyle::Windows, "..\\..\\x", "\\\\nas\\x", false},
        {"../wow", PathStyle::Posix, "a.txt", "../wow/a.txt", true},
        {"../wow", PathStyle::Posix, "../../up", "../../up", false},
        {".", PathStyle::Posix, "Data/a.mpq", "Data/a.mpq", true},
        {".", PathStyle::Posix, "../a.mpq", "../a.mpq", false},
    };
    for (const Case& c : cases) {
        ClientInstall install(c.folder);
        std::string path = install.filePath(c.key, c.style);
        // The constructor takes no style, so a folder written in the other system's style can't be
        // expected to join correctly here.
        if (c.style == kNativePathStyle) {
            EXPECT_EQ(path, c.path) << c.folder << " + " << c.key;
            EXPECT_EQ(install.holds(path, c.style), c.held) << c.folder << " + " << c.key;
        }
        // Uses the expected path and the folder as written, so each row is checked on every
        // platform, trailing slash included.
        EXPECT_EQ(isPathUnder(c.path, c.folder, c.style), c.held) << c.folder << " + " << c.key;
    }
}

TEST(ClientInstallPaths, TheGameIsSpelledAsAlwaysInTheDefaultFolder) {
    // The "./" and forward slashes are expected on Windows too.
    EXPECT_EQ(ClientInstall::besideLauncher().gamePath(), "./WoWClient/Wow.exe");
    EXPECT_EQ(ClientInstall("").folder(), "WoWClient");
    EXPECT_TRUE(ClientInstall("./WoWClient/").isDefault());
#ifndef _WIN32
    EXPECT_EQ(ClientInstall("/games/wow/").gamePath(), "/games/wow/Wow.exe");
    // A relative folder gets "./" in front even when it starts with "..", while an absolute one
    // gets nothing.
    EXPECT_EQ(ClientInstall("../wow").gamePath(), "./../wow/Wow.exe");
#else
    EXPECT_EQ(ClientInstall("D:/games/wow/").gamePath(), "D:\\games\\wow\\Wow.exe");
#endif
}

}  // namespace
}  // namespace launcher
