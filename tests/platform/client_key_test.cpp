// The one rule that turns a key of the list into a file of the client folder, with every
// spelling a server was seen to send; the Windows names and letter case are checked under
// Wine by the Windows build of this program.
#include "platform/client_key.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(ClientKeys, EachSpellingNamesOneFileOrIsRefused) {
    struct Row {
        std::string key;
        std::string file;                   // the path inside the client folder
        std::optional<KeyRefusal> refusal;  // or why none
    };
    const std::string longElement(256, 'a');
    const Row rows[] = {
        {"Data/patch-A.MPQ", "Data/patch-A.MPQ", std::nullopt},
        {"Data/./patch-A.MPQ", "Data/patch-A.MPQ", std::nullopt},
        {"Data//patch-A.MPQ", "Data/patch-A.MPQ", std::nullopt},
        {"Data/x/../patch-A.MPQ", "Data/patch-A.MPQ", std::nullopt},
        {"Data\\patch-A.MPQ", "Data/patch-A.MPQ", std::nullopt},
        {"/Data/patch-A.MPQ", "Data/patch-A.MPQ", std::nullopt},
        {"Интерфейс/ф.lua", "Интерфейс/ф.lua", std::nullopt},
        {"", "", KeyRefusal::Empty},
        {".", "", KeyRefusal::Empty},
        {"//", "", KeyRefusal::Empty},
        {"Data/..", "", KeyRefusal::TheFolderItself},
        {"..", "", KeyRefusal::LeavesTheFolder},
        {"../launcher.log", "", KeyRefusal::LeavesTheFolder},
        {"Data/../../x", "", KeyRefusal::LeavesTheFolder},
        {std::string("a\0b", 3), "", KeyRefusal::NulByte},
        {"Data/CON", "", KeyRefusal::NotForWindows},
        {"Data/con.txt", "", KeyRefusal::NotForWindows},
        {"LPT9.log", "", KeyRefusal::NotForWindows},
        {"COM\xC2\xB9", "", KeyRefusal::NotForWindows},
        {"Data/dot.", "", KeyRefusal::NotForWindows},
        {"Data/blank ", "", KeyRefusal::NotForWindows},
        {"Data/a:b", "", KeyRefusal::NotForWindows},
        {"Data/q?.txt", "", KeyRefusal::NotForWindows},
        {"Data/tab\tx", "", KeyRefusal::ControlCharacter},
        {"Data/" + longElement, "", KeyRefusal::ElementTooLong},
        {"CONSOLE.txt", "CONSOLE.txt", std::nullopt},
        {"COM10", "COM10", std::nullopt},
    };
    for (const Row& row : rows) {
        KeyVerdict v = clientKeyOf(row.key);
        EXPECT_EQ(v.refusal, row.refusal) << row.key;
        if (!row.refusal) {
            ASSERT_TRUE(v.key) << row.key;
            EXPECT_EQ(v.key->relative, row.file) << row.key;
        }
    }
    std::string deep;
    while (deep.size() < 40000) deep += "folder/";
    EXPECT_EQ(clientKeyOf(deep + "f").refusal, KeyRefusal::PathTooLong);
    EXPECT_EQ(clientKeyOf("Data/f", 40000).refusal, KeyRefusal::PathTooLong) << "the folder counts";
}

// Two spellings that differ in case alone are one file where the system folds case.
TEST(ClientKeys, LetterCaseMakesOneFileOnWindowsOnly) {
    const KeyVerdict upper = clientKeyOf("DATA/Patch-Ä.mpq");
    const KeyVerdict lower = clientKeyOf("data/patch-ä.MPQ");
    ASSERT_TRUE(upper.key && lower.key);
#ifdef _WIN32
    EXPECT_EQ(upper.key->identity, lower.key->identity);
#else
    EXPECT_NE(upper.key->identity, lower.key->identity);
#endif
    EXPECT_EQ(foldedForWindows("ПАПКА/Файл.TXT Ÿ Ā Ω"), "папка/файл.txt ÿ ā ω");
}

}  // namespace
}  // namespace launcher
