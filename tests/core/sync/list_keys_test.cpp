// The keys of a hostile or careless list, through a whole sync: one spelling per file,
// refused keys given up at once and never fetched, and only what the launcher installed
// ever retired.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/net/protocol.h"
#include "core/sync/client_sync.h"
#include "platform/launcher_files.h"
#include "support/sync_fixture.h"
#include "support/test_build.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::sha256Hex;
using test::writeFile;

class ListKeys : public test::SyncFixture {
protected:
    void SetUp() override { writeFile(test::gamePath(), embeddedGame()); }
    std::string run() {
        {
            std::lock_guard lock(view.mutex);
            view.finished = 0;  // each run ends with Play
        }
        return runClientSync();
    }
    void listing(const nlohmann::json& files,
                 const nlohmann::json& extra = nlohmann::json::object()) {
        nlohmann::json list = extra;
        list["files"] = files;
        fileListBody = list.dump();
    }
    int finished() {
        std::lock_guard lock(view.mutex);
        return view.finished;
    }
};

// The same file under another spelling is the same file: not fetched again, not retired
// by the list that spells it otherwise.
TEST_F(ListKeys, AnotherSpellingOfAFileIsTheSameFile) {
    files = {{"Data/patch-A.MPQ", "A"}};
    startLauncherServer();
    run();
    ASSERT_EQ(readFile("WoWClient/Data/patch-A.MPQ"), "A");
    for (const char* spelling :
         {"Data/./patch-A.MPQ", "Data//patch-A.MPQ", "Data/x/../patch-A.MPQ"}) {
        listing({{spelling, sha256Hex("A")}});
        std::string out = run();
        EXPECT_EQ(readFile("WoWClient/Data/patch-A.MPQ"), "A") << spelling << ": " << out;
        EXPECT_NE(out.find("скачано 0"), std::string::npos) << spelling << ": " << out;
        EXPECT_EQ(out.find("Удалён файл"), std::string::npos) << spelling << ": " << out;
    }
    EXPECT_EQ(server.requestCount(kDownloadPath), 1u);
}

// Keys that name no file, or name one file twice, are given up at once: never fetched,
// never counted down for another try, named safely and once, Play off.
TEST_F(ListKeys, KeysThatNameNoFileOrOneFileTwiceAreGivenUpAtOnce) {
    struct Case {
        nlohmann::json files;
        std::string status;
    };
    const Case cases[] = {
        {{{"", sha256Hex("e")}, {".", sha256Hex("d")}, {"Data/..", sha256Hex("u")}},
         "файл «» нельзя записать (и ещё файлов: 2)"},
        {{{"Data/x", sha256Hex("one")}, {"Data//x", sha256Hex("other")}},
         "файл Data//x нельзя записать"},
        {{{"../launcher.log", sha256Hex("l")}}, "файл ../launcher.log нельзя записать"},
        // A name no file system takes: never fetched whole at every try.
        {{{"Data/" + std::string(400, 'n') + ".MPQ", sha256Hex("long")}},
         "файл Data/" + std::string(21, 'n') + "…" + std::string(49, 'n') + ".MPQ нельзя записать"},
    };
    startLauncherServer();
    for (const Case& c : cases) {
        listing(c.files);
        test::RecordingView seen;
        std::swap(view.statuses, seen.statuses);
        std::string out = runClientSyncUntil([&] { return lastStatus() == c.status; });
        EXPECT_EQ(lastStatus(), c.status) << out;
        {
            std::lock_guard lock(view.mutex);
            EXPECT_TRUE(view.retry) << "the player may try again";
            for (const std::string& status : view.statuses)
                EXPECT_EQ(status.find("повтор через"), std::string::npos) << status;
        }
        EXPECT_FALSE(fs::exists("launcher.log.new"));
    }
    EXPECT_EQ(server.requestCount(kDownloadPath), 0u) << "no refused key is ever fetched";
    EXPECT_EQ(finished(), 0);
}

// A file the list only named with its exact digest (the player's own add-on) is never
// removed when the list drops it; one the launcher installed is.
TEST_F(ListKeys, OnlyWhatTheLauncherInstalledIsRetired) {
    writeFile("WoWClient/Interface/AddOns/Mine/Mine.lua", "the player's add-on");
    files = {{"Data/patch-X.MPQ", "retired later"}};
    startLauncherServer();
    listing({{"Data/patch-X.MPQ", sha256Hex("retired later")},
             {"Interface/AddOns/Mine/Mine.lua", sha256Hex("the player's add-on")}});
    run();
    listing({{"Data/other.MPQ", sha256Hex("o")}});
    files["Data/other.MPQ"] = "o";
    std::string out = run();
    EXPECT_FALSE(fs::exists("WoWClient/Data/patch-X.MPQ")) << out;
    EXPECT_EQ(readFile("WoWClient/Interface/AddOns/Mine/Mine.lua"), "the player's add-on") << out;
}

// A file the list marks as the player's once installed: installed when missing, never
// overwritten after, never retired.
TEST_F(ListKeys, AFileThePlayerOwnsIsInstalledOnceAndThenLeftAlone) {
    files = {{"WTF/Config.wtf", "SET realmlist wow.example.org"}};
    startLauncherServer();
    const nlohmann::json owned = {{"player_owned", {"WTF/Config.wtf"}}};
    listing({{"WTF/Config.wtf", sha256Hex(files["WTF/Config.wtf"])}}, owned);
    run();
    ASSERT_EQ(readFile("WoWClient/WTF/Config.wtf"), "SET realmlist wow.example.org");
    writeFile("WoWClient/WTF/Config.wtf", "SET realmlist wow.example.org\nSET gxRes 800x600");
    files["WTF/Config.wtf"] = "SET realmlist new.example.org";
    listing({{"WTF/Config.wtf", sha256Hex(files["WTF/Config.wtf"])}}, owned);
    run();
    EXPECT_EQ(readFile("WoWClient/WTF/Config.wtf"),
              "SET realmlist wow.example.org\nSET gxRes 800x600")
        << "the player's settings are never overwritten";
    listing({{"Data/a.MPQ", sha256Hex("a")}});
    files["Data/a.MPQ"] = "a";
    run();
    EXPECT_TRUE(fs::exists("WoWClient/WTF/Config.wtf")) << "nor retired";
    fs::remove("WoWClient/WTF/Config.wtf");
    listing({{"WTF/Config.wtf", sha256Hex(files["WTF/Config.wtf"])}}, owned);
    run();
    EXPECT_EQ(readFile("WoWClient/WTF/Config.wtf"), "SET realmlist new.example.org")
        << "installed again when missing";
}

}  // namespace
}  // namespace launcher
