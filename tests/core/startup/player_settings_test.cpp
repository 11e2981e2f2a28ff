// launcher.ini: the player's speed cap, read at start and written by the dialog; what
// makes no sense is left out with a line, never an error.
#include "core/startup/player_settings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace launcher {
namespace {

// A value that is refused leaves the cap at its default of 0 and adds one complaint; reading then
// goes on with the next line.
TEST(PlayerSettings, ReadsTheCapAndLeavesOutWhatMakesNoSense) {
    struct Case {
        const char* text;
        std::uint64_t kb;
        std::size_t complaints;
    };
    // Negative, non-numeric and too large values are refused: the 20-digit one does not fit in 64
    // bits, and 10485761 is 10 * 1024 * 1024 + 1. A key outside [download] is passed over without
    // complaint, but a line that is no key at all gets one, and the cap after it is still read.
    const Case cases[] = {
        {"", 0, 0},
        {"[download]\nspeed_limit_kb=1024\n", 1024, 0},
        {"[Download]\r\n  SPEED_LIMIT_KB = 512 ; half a megabyte\r\n", 512, 0},
        {"; an operator's comment\n[download]\nspeed_limit_kb=0\n", 0, 0},
        {"[download]\nspeed_limit_kb=-5\n", 0, 1},
        {"[download]\nspeed_limit_kb=fast\n", 0, 1},
        {"[download]\nspeed_limit_kb=99999999999999999999\n", 0, 1},
        {"[download]\nspeed_limit_kb=10485761\n", 0, 1},
        {"speed_limit_kb=300\n", 0, 0},  // not in [download]: someone else's key
        {"[other]\nspeed_limit_kb=300\n[download]\nspeed_limit_kb=200\n", 200, 0},
        {"[download]\nnonsense line\nspeed_limit_kb=100\n", 100, 1},
        // As Notepad saves it: a byte order mark first.
        {"\xEF\xBB\xBF[download]\r\nspeed_limit_kb=700\r\n", 700, 0},
    };
    for (const Case& c : cases) {
        // A new list for each text, so the count belongs to that text alone.
        std::vector<std::string> complaints;
        EXPECT_EQ(readPlayerSettings(c.text, complaints).speedLimitKb, c.kb) << c.text;
        EXPECT_EQ(complaints.size(), c.complaints) << c.text;
    }
}

// How a Windows game starts on Linux: the command's words (quotes keep blanks), the
// prefix, the environment; what makes no sense is left out with a line.
TEST(PlayerSettings, TheGameSectionSaysHowTheGameStarts) {
    struct Case {
        const char* text;
        // Compared as a whole, so every setting the text does not give must keep its default.
        GameSettings game;
        std::size_t complaints;
    };
    // An unclosed quote drops the whole command. The "~" in a prefix is kept as written. Variable
    // names may not start with a digit or hold a hyphen, so 1BAD and A-B cost two complaints while
    // GOOD is kept. A later on_start that makes no sense does not undo the valid one before it. In
    // client_folder a semicolon after a blank starts a comment, but inside quotes both "#" and ";"
    // belong to the path.
    const Case cases[] = {
        {"", {}, 0},
        {"[game]\ncommand = umu-run\n", {.command = {"umu-run"}}, 0},
        {"[Game]\nCOMMAND = \"/opt/my wine/bin/wine\" --debug  ; the player's\n",
         {.command = {"/opt/my wine/bin/wine", "--debug"}},
         0},
        {"[game]\ncommand = \"wine\n", {}, 1},
        {"[game]\nwine_prefix = ~/Games/wow\n", {.winePrefix = "~/Games/wow"}, 0},
        {"[game.environment]\nDXVK_HUD = fps\nWINEDEBUG=-all\n",
         {.environment = {{"DXVK_HUD", "fps"}, {"WINEDEBUG", "-all"}}},
         0},
        {"[game.environment]\n1BAD = x\nA-B = y\nGOOD = z\n", {.environment = {{"GOOD", "z"}}}, 2},
        {"[download]\ncommand = not the game's\n", {}, 0},
        {"[game]\non_start = Minimize\n", {.onStart = OnGameStart::Minimise}, 0},
        {"[game]\non_start = close\n", {.onStart = OnGameStart::Close}, 0},
        {"[game]\non_start = close\non_start = vanish\n", {.onStart = OnGameStart::Close}, 1},
        {"[game]\nclient_folder = D:\\Games\\wow ; on the large disk\n",
         {.clientFolder = "D:\\Games\\wow"},
         0},
        {"[game]\nclient_folder = \"/home/p/C# games; old\" # quoted\n",
         {.clientFolder = "/home/p/C# games; old"},
         0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> complaints;
        EXPECT_EQ(readPlayerSettings(c.text, complaints).game, c.game) << c.text;
        EXPECT_EQ(complaints.size(), c.complaints) << c.text;
    }
}

// The cap is changed in the text itself, not by writing the settings out anew, so comments,
// unknown keys and other sections survive.
TEST(PlayerSettings, WritingKeepsEverythingElse) {
    struct Case {
        const char* before;
        const char* after;
    };
    // A missing section is added at the end, after a blank line if there is text before it. An
    // existing line is replaced whole, its trailing comment included. A missing key goes at the
    // end of [download], before the next header, where it would otherwise belong to [other]. A
    // byte order mark stays in front, even when it is all the file holds.
    const Case cases[] = {
        {"", "[download]\nspeed_limit_kb=256\n"},
        {"[other]\nx=1\n", "[other]\nx=1\n\n[download]\nspeed_limit_kb=256\n"},
        {"; shipped\n[download]\nspeed_limit_kb=1024 ; operator\nkeep=me\n",
         "; shipped\n[download]\nspeed_limit_kb=256\nkeep=me\n"},
        {"[download]\nkeep=me\n[other]\ny=2\n",
         "[download]\nkeep=me\nspeed_limit_kb=256\n[other]\ny=2\n"},
        {"\xEF\xBB\xBF[download]\nspeed_limit_kb=1\n",
         "\xEF\xBB\xBF[download]\nspeed_limit_kb=256\n"},
        {"\xEF\xBB\xBF", "\xEF\xBB\xBF[download]\nspeed_limit_kb=256\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withPlayerSettings(c.before, {.speedLimitKb = 256}), c.after) << c.before;
}

// The dialog's folder: set in [game], quoted, replacing the one there; removed for the
// default; the cap and everything else kept.
TEST(PlayerSettings, TheChosenFolderIsWrittenInTheGameSection) {
    struct Case {
        const char* before;
        const char* folder;
        const char* after;
    };
    // The quotes keep "#" in a path from starting a comment, and backslashes are written singly.
    // Replacing the line drops its "; mine", and an empty folder removes the line but leaves the
    // rest of [game].
    const Case cases[] = {
        {"", "/home/p/C# games", "[game]\nclient_folder = \"/home/p/C# games\"\n"},
        {"[download]\nspeed_limit_kb=5\n", "D:\\wow",
         "[download]\nspeed_limit_kb=5\n\n[game]\nclient_folder = \"D:\\wow\"\n"},
        {"[game]\ncommand = wine\nclient_folder = old ; mine\n[other]\nx=1\n", "/new",
         "[game]\ncommand = wine\nclient_folder = \"/new\"\n[other]\nx=1\n"},
        {"[game]\nclient_folder = old\non_start = close\n", "", "[game]\non_start = close\n"},
    };
    for (const Case& c : cases) {
        std::string after = withClientFolder(c.before, c.folder);
        EXPECT_EQ(after, c.after) << c.before;
        std::vector<std::string> complaints;
        // What was written must read back as the same folder, the empty one included, so writer
        // and reader agree on the quoting.
        EXPECT_EQ(readPlayerSettings(after, complaints).game.clientFolder, c.folder) << after;
    }
}

class PlayerSettingsFile : public ::testing::Test, public test::TempDirFixture {};

// Takes one path through three states in order: no file, a file with a bad value, and that same
// file after a save.
TEST_F(PlayerSettingsFile, ARoundTripAndNoFileAtAll) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(loadPlayerSettings("launcher.ini"), PlayerSettings{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no file: nothing to say";
    // A bad value also ends in the defaults, but unlike a missing file it prints a line that
    // quotes the text left out.
    test::writeFile("launcher.ini", "[download]\nspeed_limit_kb=lots\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(loadPlayerSettings("launcher.ini"), PlayerSettings{});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("пропущено: speed_limit_kb=lots"),
              std::string::npos);
    // Saved over the file that still holds "lots", so reading 700 back shows that the bad value
    // was replaced.
    ASSERT_EQ(savePlayerSettings("launcher.ini", {.speedLimitKb = 700}), Status::Ok());
    EXPECT_EQ(loadPlayerSettings("launcher.ini").speedLimitKb, 700u);
}

}  // namespace
}  // namespace launcher
