// Files the server retires leave the player's client; nothing of the player's does.
#include "core/sync/retired_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/download/signed_download.h"
#include "support/launcher_server.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::sha256Hex;
using test::writeFile;

class RetiredFiles : public ::testing::Test, public test::TempDirFixture {};

// All six rows share one client folder and one call. Together they show that a file goes only if
// the old list has it, the new one lacks it, its bytes still match the old digest and no partial
// file lies beside it.
TEST_F(RetiredFiles, OnlyWhatAListNamedAndNoOneChangedGoes) {
    struct Row {
        const char* name;
        std::string key;
        bool listedBefore, listedNow;
        // Empty makes the test write `listed`, whose digest both maps carry. Other text breaks the
        // match, as it does for Config.wtf, which therefore stays although it is unlisted.
        std::string onDisk;  // its content at the player; empty: as listed before
        bool partialBeside = false;
        bool gone;
    };
    const std::string listed = "the retired patch";
    const Row rows[] = {
        {"listed, then unlisted", "Data/patch-X.MPQ", true, false, "", false, true},
        {"unlisted, changed by the player", "WTF/Config.wtf", true, false, "SET gxRes 800x600",
         false, false},
        {"never listed", "Screenshots/shot.jpg", false, false, "a screenshot", false, false},
        {"still listed", "Data/common.MPQ", true, true, "", false, false},
        {"unlisted while its download is under way", "Data/patch-Y.MPQ", true, false, "", true,
         false},
        {"alone in its folder", "Interface/AddOns/Old/Old.lua", true, false, "", false, true},
    };
    FileMap before, now;
    for (const Row& row : rows) {
        writeFile("WoWClient/" + row.key, row.onDisk.empty() ? listed : row.onDisk);
        if (row.listedBefore) before[row.key] = sha256Hex(listed);
        if (row.listedNow) now[row.key] = sha256Hex(listed);
        if (row.partialBeside)
            writeFile(*partialFilePath("WoWClient/" + row.key, std::string(64, 'a')), "half");
    }
    // In neither map, and next to the folder Old: it keeps AddOns from running empty, so the
    // clearing of empty folders has to stop there.
    writeFile("WoWClient/Interface/AddOns/Mine/Mine.lua", "the player's own add-on");
    // Captured around the one call, so that the log can be searched for the keys below: a removed
    // file is named in it, a kept one is not.
    testing::internal::CaptureStdout();
    std::vector<std::string> removed = removeRetiredFiles(before, now, nullptr);
    std::string log = testing::internal::GetCapturedStdout();
    for (const Row& row : rows) {
        EXPECT_EQ(!fs::exists("WoWClient/" + row.key), row.gone) << row.name;
        EXPECT_EQ(log.find(row.key) != std::string::npos, row.gone) << row.name << ": " << log;
    }
    EXPECT_EQ(removed,
              (std::vector<std::string>{"Data/patch-X.MPQ", "Interface/AddOns/Old/Old.lua"}));
    EXPECT_FALSE(fs::exists("WoWClient/Interface/AddOns/Old")) << "the folder it left empty";
    EXPECT_TRUE(fs::exists("WoWClient/Interface/AddOns/Mine/Mine.lua"));
    EXPECT_TRUE(fs::exists("WoWClient/Data")) << "a folder with other files stays";
    EXPECT_TRUE(fs::exists("WoWClient")) << "the client folder itself always stays";
}

TEST_F(RetiredFiles, TheListGoneByIsKeptForTheNextStart) {
    // The Cyrillic key shows that names outside ASCII survive being saved and loaded.
    FileMap files{{"Data/a.MPQ", std::string(64, 'a')}, {"Интерфейс/б.lua", std::string(64, 'b')}};
    ASSERT_EQ(saveListedFiles("listed", files), Status::Ok());
    EXPECT_EQ(loadListedFiles("listed"), files);
    // JSON cut short. Like a missing file it loads as an empty list, and by the "never listed" row
    // above a file that no earlier list names is kept.
    writeFile("broken", "{\"files\": [");
    EXPECT_TRUE(loadListedFiles("broken").empty());
    EXPECT_TRUE(loadListedFiles("missing").empty());
}

}  // namespace
}  // namespace launcher
