// Windows file calls get the extended-length form of a path, which Windows takes as it is:
// absolute, cleaned, with backslashes.
#include "platform/long_path.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(LongPath, ExtendedLengthFormOfWindowsPaths) {
    struct Case {
        const char* path;
        const char* currentFolder;
        const char* extended;
    };
    const Case cases[] = {
        {"C:\\Games\\WoWClient\\a.txt", "D:\\x", "\\\\?\\C:\\Games\\WoWClient\\a.txt"},
        {"C:/Games/./WoWClient/../WoWClient//a.txt", "D:\\x", "\\\\?\\C:\\Games\\WoWClient\\a.txt"},
        {"WoWClient\\Data\\a.mpq", "C:\\Games", "\\\\?\\C:\\Games\\WoWClient\\Data\\a.mpq"},
        {"./WoWClient/a.mpq", "C:\\Games\\", "\\\\?\\C:\\Games\\WoWClient\\a.mpq"},
        {"..\\Other\\a", "C:\\Games\\Morvek", "\\\\?\\C:\\Games\\Other\\a"},
        {"..\\..\\..\\..\\a", "C:\\Games", "\\\\?\\C:\\a"},
        {"\\Windows\\a", "D:\\Games", "\\\\?\\D:\\Windows\\a"},
        {"D:a", "D:\\Games", "\\\\?\\D:\\Games\\a"},
        {"E:a", "D:\\Games", "\\\\?\\E:\\a"},
        {"\\\\server\\share\\games\\a", "C:\\", "\\\\?\\UNC\\server\\share\\games\\a"},
        {"//server/share/./games/../a", "C:\\", "\\\\?\\UNC\\server\\share\\a"},
        {"WoWClient\\a", "\\\\server\\share\\games",
         "\\\\?\\UNC\\server\\share\\games\\WoWClient\\a"},
        {"..\\..\\a", "\\\\server\\share\\games", "\\\\?\\UNC\\server\\share\\a"},
        {"\\\\?\\C:\\already\\..\\as is", "D:\\", "\\\\?\\C:\\already\\..\\as is"},
        {"\\\\.\\NUL", "D:\\", "\\\\.\\NUL"},
        {"WoWClient", "C:\\Игры", "\\\\?\\C:\\Игры\\WoWClient"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extendedLengthPath(c.path, c.currentFolder), c.extended)
            << c.path << " in " << c.currentFolder;
}

}  // namespace
}  // namespace launcher
