// Windows file calls get the extended-length form of a path, which Windows takes as it is:
// absolute, cleaned, with backslashes.
#include "platform/long_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "support/temp_dir.h"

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

// The free space of a folder is known for a short path and one deeper than 260 characters
// (on Windows both reach the system in the extended form, which std::filesystem::space
// could not use).
class FreeSpace : public ::testing::Test, public test::TempDirFixture {};

TEST_F(FreeSpace, IsKnownForShortAndDeepFolders) {
    std::filesystem::path deep = "WoWClient";
    for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
    ASSERT_EQ(createFolders(deep), Status::Ok());
    for (const std::filesystem::path& folder :
         {std::filesystem::path("."), std::filesystem::path("WoWClient"), deep}) {
        Result<std::uint64_t> free = freeSpace(folder);
        ASSERT_TRUE(free.ok()) << folder.string() << ": " << free.error().text();
        EXPECT_GT(free.value(), 0u) << folder.string();
    }
    EXPECT_FALSE(freeSpace("missing/folder").ok()) << "no figure for a folder that is not there";
}

}  // namespace
}  // namespace launcher
