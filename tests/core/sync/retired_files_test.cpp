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

// The whole table is laid out on disk first and one retireFiles call judges it all. A file goes
// only when it is in the record, still has the recorded digest, is not on the list under some
// spelling, has no partial file beside it and is not the game's executable. Nearly every row that
// stays breaks one of these conditions.
TEST_F(RetiredFiles, OnlyWhatTheLauncherInstalledAndNoOneChangedGoes) {
    struct Row {
        const char* name;
        std::string key;        // the file, as the launcher installed or found it
        bool installed;         // in the launcher's record of its installs
        std::string listedNow;  // the key the list names it by now; empty: none
        std::string onDisk;     // its content at the player; empty: as installed
        bool partialBeside = false;
        bool gone;
    };
    const std::string bytes = "the retired patch";
    const Row rows[] = {
        {"installed, then unlisted", "Data/patch-X.MPQ", true, "", "", false, true},
        {"installed, now listed under another spelling", "Data/patch-A.MPQ", true,
         "Data/./x/../patch-A.MPQ", "", false, false},
        {"installed, changed by the player", "WTF/Config.wtf", true, "", "SET gxRes 800x600", false,
         false},
        {"only ever named by its digest (the player's own)", "Interface/AddOns/Mine/Mine.lua",
         false, "", "", false, false},
        {"never listed", "Screenshots/shot.jpg", false, "", "a screenshot", false, false},
        {"still listed", "Data/common.MPQ", true, "Data/common.MPQ", "", false, false},
        {"unlisted while its download is under way", "Data/patch-Y.MPQ", true, "", "", true, false},
        {"the game's executable", "Wow.exe", true, "", "", false, false},
        {"alone in its folder", "Interface/AddOns/Old/Old.lua", true, "", "", false, true},
    };
    InstalledFiles installed;
    FileMap now;
    for (const Row& row : rows) {
        writeFile("WoWClient/" + row.key, row.onDisk.empty() ? bytes : row.onDisk);
        // The record takes the digest of `bytes` even where the disk holds something else; for
        // Config.wtf that mismatch is what marks the file as changed by the player.
        if (row.installed) installed[row.key] = sha256Hex(bytes);
        if (!row.listedNow.empty()) now[row.listedNow] = sha256Hex(bytes);
        // The partial file is named for a digest other than the recorded one, so a download of
        // different content is enough to keep the old file.
        if (row.partialBeside)
            writeFile(*partialFilePath("WoWClient/" + row.key, std::string(64, 'a')), "half");
    }
    // Listed but neither recorded nor on disk: it must not turn up in the record that comes back.
    now["Data/unrelated.MPQ"] = sha256Hex("x");
    testing::internal::CaptureStdout();
    InstalledFiles kept =
        retireFiles(ClientInstall::besideLauncher(), installed,
                    tasksFor(FileList{.Files = now}, ClientInstall::besideLauncher()), nullptr);
    std::string log = testing::internal::GetCapturedStdout();
    for (const Row& row : rows) {
        EXPECT_EQ(!fs::exists("WoWClient/" + row.key), row.gone) << row.name;
        // The log names a file exactly when it was removed. This is a substring search, so no
        // row's key may be contained in another's.
        EXPECT_EQ(log.find(row.key) != std::string::npos, row.gone) << row.name << ": " << log;
    }
    EXPECT_FALSE(fs::exists("WoWClient/Interface/AddOns/Old")) << "the folder it left empty";
    EXPECT_TRUE(fs::exists("WoWClient/Data")) << "a folder with other files stays";
    EXPECT_TRUE(fs::exists("WoWClient")) << "the client folder itself always stays";
    // The entry of patch-A keeps the record's spelling, not the list's. The entry of patch-Y stays
    // although the file is unlisted, so a later run can still retire it.
    EXPECT_EQ(kept, (InstalledFiles{{"Data/common.MPQ", sha256Hex(bytes)},
                                    {"Data/patch-A.MPQ", sha256Hex(bytes)},
                                    {"Data/patch-Y.MPQ", sha256Hex(bytes)}}))
        << "what went, the player's and the game's are no longer the launcher's to retire";
}

// A launcher from before the record kept only the list it went by: its files are taken
// for the launcher's once, as that launcher's rule had it.
TEST_F(RetiredFiles, TheFirstRecordIsTheListOfTheLauncherBefore) {
    ASSERT_TRUE(saveListedFiles("listed", {{"Data/./a.MPQ", std::string(64, 'a')}}).ok());
    EXPECT_EQ(loadInstalledFiles("installed", "listed"),
              (InstalledFiles{{"Data/a.MPQ", std::string(64, 'a')}}));
    // An empty record differs from a missing one: once it exists the old list is no longer read,
    // or its files would be claimed again at each load.
    ASSERT_TRUE(saveInstalledFiles("installed", {}).ok());
    EXPECT_TRUE(loadInstalledFiles("installed", "listed").empty()) << "once only";
}

TEST_F(RetiredFiles, TheListGoneByIsKeptForTheNextStart) {
    FileMap files{{"Data/a.MPQ", std::string(64, 'a')}, {"Интерфейс/б.lua", std::string(64, 'b')}};
    ASSERT_EQ(saveListedFiles("listed", files), Status::Ok());
    EXPECT_EQ(loadListedFiles("listed"), files);
    // JSON cut off in the middle gives an empty map, the same as a missing file does, and no
    // error.
    writeFile("broken", "{\"files\": [");
    EXPECT_TRUE(loadListedFiles("broken").empty());
    EXPECT_TRUE(loadListedFiles("missing").empty());
}

}  // namespace
}  // namespace launcher
