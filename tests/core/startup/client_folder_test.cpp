// The client folder a player names: refused when it cannot hold the client, otherwise kept
// in launcher.ini with the record of what was installed started afresh.
#include "core/startup/client_folder.h"

#include <gtest/gtest.h>

#include "core/startup/player_settings.h"
#include "core/sync/retired_files.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

class ClientFolder : public ::testing::Test, public test::TempDirFixture {};

TEST_F(ClientFolder, ASystemFolderIsRefusedAndNothingIsKept) {
    test::writeFile("launcher.ini", "[download]\nspeed_limit_kb=5\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(takeClientFolder("/usr/lib/wow", "launcher.ini", "installed"),
              "в системной папке игре не место: /usr/lib/wow. Выберите другую папку");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Папка игры не подходит: /usr/lib/wow: a system folder\n");
    EXPECT_EQ(test::readFile("launcher.ini"), "[download]\nspeed_limit_kb=5\n");
    EXPECT_FALSE(fs::exists("installed"));

    testing::internal::CaptureStdout();
    EXPECT_EQ(clientFolderRefusedAtStart(ClientInstall("/usr/lib/wow")),
              std::optional<std::string>(
                  "в системной папке игре не место: /usr/lib/wow. Выберите другую папку"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(clientFolderRefusedAtStart(ClientInstall::besideLauncher()), std::nullopt)
        << "the default folder's troubles are the sync's";
}

TEST_F(ClientFolder, ATakenFolderIsKeptAndNothingOfItCountsAsInstalled) {
    test::writeFile("launcher.ini", "[download]\nspeed_limit_kb=5\n");
    ASSERT_EQ(saveInstalledFiles("installed", {{"Data/old.mpq", std::string(64, 'a')}}),
              Status::Ok());
    const std::string chosen = fs::absolute("disk2/wow").string();
    testing::internal::CaptureStdout();
    EXPECT_EQ(takeClientFolder(chosen, "launcher.ini", "installed"), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Папка игры теперь: " + chosen + "; файлы в ней проверяются\n");
    std::vector<std::string> complaints;
    PlayerSettings kept = readPlayerSettings(test::readFile("launcher.ini"), complaints);
    EXPECT_EQ(kept.game.clientFolder, chosen);
    EXPECT_EQ(kept.speedLimitKb, 5u) << "the rest of launcher.ini stays";
    EXPECT_TRUE(loadInstalledFiles("installed", "listed").empty());
}

// A record of what was installed that cannot be started afresh keeps the old folder: the
// files this launcher installed there must not count as the adopted client's.
TEST_F(ClientFolder, AFolderWhoseRecordCannotBeEmptiedIsNotTaken) {
    test::writeFile("launcher.ini", "[download]\nspeed_limit_kb=5\n");
    fs::create_directory("installed");  // no file can replace it
    testing::internal::CaptureStdout();
    const std::string refused =
        takeClientFolder(fs::absolute("disk2/wow").string(), "launcher.ini", "installed");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(refused.starts_with("папка не сохранена в launcher.ini, осталась прежняя: "))
        << refused;
    EXPECT_TRUE(out.starts_with("Настройки не сохранены: ")) << out;
    EXPECT_EQ(test::readFile("launcher.ini"), "[download]\nspeed_limit_kb=5\n");
}

}  // namespace
}  // namespace launcher
