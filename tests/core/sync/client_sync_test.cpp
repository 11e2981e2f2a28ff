#include "core/sync/client_sync.h"

#include <gtest/gtest.h>
#include <httplib.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "core/net/protocol.h"
#include "core/net/records.h"
#include "platform/launcher_files.h"
#include "support/sync_fixture.h"
#include "support/test_build.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::sha256Hex;
using test::writeFile;

// The client's sync alone, over the server's list.
class ClientSync : public test::SyncFixture {};

TEST_F(ClientSync, BringsTheClientFolderInLine) {
    files = {{"Data/a.mpq", std::string(100000, 'a')},
             {"b.txt", "bee"},
             {"Interface/x/y.lua", "lua"},
             {"same.bin", "already here"}};
    writeFile("WoWClient/same.bin", "already here");
    writeFile("WoWClient/b.txt", "stale");
    startLauncherServer();

    std::string out = runClientSync();
    for (const auto& [key, content] : files)
        EXPECT_EQ(readFile("WoWClient/" + key), content) << key;
    EXPECT_EQ(readFile(test::gamePath()), embeddedGame());
    EXPECT_EQ(out,
              "Wow.exe отсутствует или поврежден, извлекаем...\n"
              "Синхронизация завершена: файлов в списке 4, скачано 3, получено 0.1 МБ\n");
    EXPECT_EQ(server.requestCount("/api/launcher/download"), 3u) << "same.bin already matches";
    EXPECT_EQ(badSignatures, 0);

    // First the reset to 0, then only quarters, ending at 1.
    ASSERT_GE(view.progress.size(), 5u);  // the status ticker may tell one again
    EXPECT_EQ(view.progress.front(), 0.0);
    for (std::size_t i = 1; i < view.progress.size(); ++i) {
        EXPECT_TRUE(std::set<double>({0.25, 0.5, 0.75, 1.0}).count(view.progress[i]))
            << view.progress[i];
    }
    EXPECT_EQ(*std::max_element(view.progress.begin(), view.progress.end()), 1.0);
}

// The game executable the list names is the one installed, by its digest; the launcher's
// own copy stands in only where no accepted key names it.
// A client the player already has, in a folder of their choosing: what matches stays, the
// one file that differs is all that comes, and nothing goes into ./WoWClient.
TEST_F(ClientSync, AChosenFolderIsAdoptedAndOnlyWhatDiffersIsFetched) {
    files = {{"Data/common.mpq", std::string(50000, 'c')},
             {"Data/patch.mpq", "the new patch"},
             {"Interface/a.lua", "lua"},
             {"Wow.exe", "the server's game"}};
    const fs::path chosen = fs::absolute("Мои игры/wow 3.3.5");
    for (const auto& [key, content] : files) writeFile(chosen / key, content);
    writeFile(chosen / "Data/patch.mpq", "the player's old patch");
    writeFile(chosen / "WTF/Config.wtf", "the player's own settings");
    startLauncherServer();

    std::string out = runClientSync({.install = ClientInstall(chosen.string())});
    EXPECT_EQ(server.requestCount("/api/launcher/download"), 1u) << out;
    for (const auto& [key, content] : files) EXPECT_EQ(readFile(chosen / key), content) << key;
    EXPECT_EQ(readFile(chosen / "WTF/Config.wtf"), "the player's own settings");
    EXPECT_FALSE(fs::exists("WoWClient")) << "the default folder is not touched";
    EXPECT_EQ(view.finished, 1);
}

#ifndef _WIN32
// A link in the chosen folder that leads out of it is refused as in the default one.
TEST_F(ClientSync, ALinkOutOfAChosenFolderIsNotWrittenThrough) {
    files = {{"Data/x.bin", "through the link"}, {"b.txt", "bee"}};
    const fs::path chosen = fs::absolute("games/wow");
    fs::create_directories(chosen);
    fs::create_directories("outside");
    fs::create_directory_symlink(fs::absolute("outside"), chosen / "Data");
    startLauncherServer();

    std::string out = runUntilSettled(
        [&](std::stop_token stop) {
            syncClient(*client, getFileList(*client), build.version, build.gameExe,
                       {.install = ClientInstall(chosen.string())}, view, stop);
        },
        [&] { return fs::exists(chosen / "b.txt") && !lastStatus().empty(); });
    EXPECT_FALSE(fs::exists("outside/x.bin")) << "nothing written through the link";
    EXPECT_NE(out.find("Ошибка скачивания Data/x.bin: " + (chosen / "Data").string() +
                       ": a link leads outside the client folder\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(readFile(chosen / "b.txt"), "bee");
}
#endif

TEST_F(ClientSync, TheListedGameExecutableDecides) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> listed;
        std::string game;  // what Wow.exe holds after the sync
        bool extracted;
        bool wholeAsListed;  // by the record of the list, as a refused release leaves it
    };
    const std::string served = "the server's game build";
    const std::vector<Case> cases = {
        {"listed", {{"Wow.exe", served}}, served, false, true},
        {"listed in another spelling", {{"./Wow.exe", served}}, served, false, true},
        {"not listed", {{"b.txt", "bee"}}, embeddedGame(), true, true},
        {"listed twice: both refused",
         {{"Wow.exe", served}, {"./Wow.exe", served}},
         embeddedGame(),
         true,
         false},
    };
    startLauncherServer();  // its handlers read `files` as each case sets it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("WoWClient");
        std::filesystem::remove(kDigestCacheFile);
        files = c.listed;
        for (int start = 0; start < 2; ++start) {
            view.finished = 0;
            // Refused keys wait for the player: that sync never ends by itself.
            std::string out = c.wholeAsListed ? runClientSync() : runClientSyncUntil([&] {
                std::lock_guard lock(view.mutex);
                return !view.statuses.empty() &&
                       view.statuses.back().find("Wow.exe") != std::string::npos;
            });
            bool said = out.find("Wow.exe отсутствует") != std::string::npos;
            EXPECT_EQ(said, c.extracted && start == 0) << "start " << start << ": " << out;
            EXPECT_EQ(readFile(test::gamePath()), c.game) << "start " << start;
        }
        FileMap listed;
        for (const auto& [key, content] : c.listed) listed[key] = sha256Hex(content);
        EXPECT_EQ(clientWholeAsListed(ClientInstall::besideLauncher(), listed, build.version,
                                      build.gameExe, view),
                  c.wholeAsListed);
        EXPECT_EQ(readFile(test::gamePath()), c.game) << "the record's check writes no other";
    }
}

// A sync left waiting for the player alone (a key every launcher refuses) shows no speed,
// as every other end does.
TEST_F(ClientSync, TheSpeedLabelClearsWhenOnlyThePlayerCanHelp) {
    files = {{"b.txt", "bee"}, {"Data/..", "the folder itself"}};
    startLauncherServer();
    // Settled once the file is given up and the meter has ticked twice since: no tick may
    // show a speed then.
    std::optional<std::chrono::steady_clock::time_point> givenUpAt;
    runClientSyncUntil([&] {
        std::lock_guard lock(view.mutex);
        if (view.statuses.empty() || view.statuses.back().find("Data/..") == std::string::npos)
            return false;
        if (!givenUpAt) givenUpAt = std::chrono::steady_clock::now();
        return std::chrono::steady_clock::now() - *givenUpAt > std::chrono::milliseconds(2500);
    });
    EXPECT_EQ(readFile("WoWClient/b.txt"), "bee");
    std::lock_guard lock(view.mutex);
    EXPECT_TRUE(view.speedTexts.empty() || view.speedTexts.back().empty())
        << view.speedTexts.back();
}

TEST_F(ClientSync, TheBarCountsBytesWhenTheListGivesEverySize) {
    const std::string big(300000, 'b');
    files = {{"big.mpq", big}, {"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}};
    writeFile("WoWClient/big.mpq", big);
    writeFile(test::gamePath(), embeddedGame());
    startLauncherServer();
    nlohmann::json list = nlohmann::json::object(), sizes = nlohmann::json::object();
    for (const auto& [key, content] : files) {
        list[key] = sha256Hex(content);
        sizes[key] = content.size();
    }
    fileListBody = nlohmann::json{{"files", list}, {"sizes", sizes}}.dump();

    runClientSync();
    // The large file, checked first and in line, is nearly all of the bytes: far more than
    // a quarter, but never full before the last small file.
    ASSERT_GE(view.progress.size(), 3u);
    EXPECT_EQ(view.progress[1], 0.999);
    // Full once, at the end (two workers may both tell it).
    auto full = std::find(view.progress.begin(), view.progress.end(), 1.0);
    EXPECT_GT(full - view.progress.begin(), 1);
    EXPECT_TRUE(std::all_of(full, view.progress.end(), [](double v) { return v == 1.0; }));
    EXPECT_EQ(view.progress.back(), 1.0);
}

TEST_F(ClientSync, MatchingClientDownloadsNothing) {
    files = {{"a.bin", "A"}, {"b.bin", "B"}};
    writeFile("WoWClient/a.bin", "A");
    writeFile("WoWClient/b.bin", "B");
    writeFile(test::gamePath(), embeddedGame());
    startLauncherServer();
    EXPECT_EQ(runClientSync(),
              "Синхронизация завершена: файлов в списке 2, скачано 0, получено 0.0 МБ\n");
    EXPECT_EQ(server.requestCount("/api/launcher/download"), 0u);
    EXPECT_EQ(view.progress.back(), 1.0);
}

TEST_F(ClientSync, MissingOrEmptyListEnablesPlayAtOnce) {
    for (const char* list : {R"({"files":{}})", R"({})", "not json", R"({"files":{"a":1}})"}) {
        test::step(std::string("list: ") + list);
        view.finished = 0;
        view.progress.clear();
        fileListBody = list;
        if (!client) startLauncherServer();
        runClientSync();
        EXPECT_TRUE(view.speedTexts.empty()) << list;
        EXPECT_EQ(view.progress, std::vector<double>{0.0}) << list;
    }
}

TEST_F(ClientSync, AtMostFiveDownloadsInFlight) {
    for (int i = 0; i < 23; ++i) {
        std::string key = "f";  // appended: GCC 12 warns wrongly of "f" + to_string at -O3
        key += std::to_string(i);
        files[key] = std::string(1000 + i, 'x');
    }
    holdUntilInFlight = 5;  // a sixth would be counted; a fourth is all, if the limit were 4
    startLauncherServer();
    runClientSync();
    EXPECT_EQ(server.requestCount("/api/launcher/download"), 23u);
    EXPECT_EQ(maxInFlight, 5);
    EXPECT_EQ(view.progress.back(), 1.0);
}

// Failures that will not pass by themselves: the others go on, the file and its cause are
// shown, Play stays disabled, and the player may try again.
TEST_F(ClientSync, FilesThatCannotBeHadAreShownAndKeepPlayDisabled) {
    files = {{"ok.bin", "fine"}};
    writeFile("WoWClient/tampered.bin", "old good copy");
    writeFile(test::gamePath(), embeddedGame());
    startLauncherServer();
    // The list also names a file the server lacks, a file whose body differs from its
    // digest, and a key that climbs out of the client folder.
    const std::string listedDigest = sha256Hex("what the list promises");
    files["tampered.bin"] = "what the server sends";
    fileListBody = nlohmann::json{{"files",
                                   {{"ok.bin", sha256Hex("fine")},
                                    {"missing.bin", sha256Hex("?")},
                                    {"tampered.bin", listedDigest},
                                    {"../outside.txt", sha256Hex("o")}}}}
                       .dump();

    std::string out = runClientSyncUntil([&] {
        // A mismatch is fetched whole once more before it is given up.
        return downloadsOf("tampered.bin") == 2 &&
               lastStatus() == "файл ../outside.txt нельзя записать (и ещё файлов: 2)";
    });
    EXPECT_NE(out.find("Ошибка скачивания ../outside.txt: имя в списке выходит за папку игры\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Ошибка скачивания missing.bin: ошибка при скачивании файла: 404 Not Found, "
                       "тело: not here\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Ошибка скачивания tampered.bin: контрольная сумма не совпадает: получено " +
                       sha256Hex("what the server sends") + ", ожидалось " + listedDigest + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(readFile("WoWClient/tampered.bin"), "old good copy");
    EXPECT_EQ(readFile("WoWClient/ok.bin"), "fine");
    EXPECT_FALSE(fs::exists("outside.txt"));
    for (const auto& r : server.requests())
        EXPECT_EQ(r.target.find("outside"), std::string::npos) << r.target;

    std::lock_guard lock(view.mutex);
    EXPECT_EQ(view.finished, 0) << "Play stays disabled";
    EXPECT_EQ(*std::max_element(view.progress.begin(), view.progress.end()), 0.25)
        << "ok.bin alone is in line: the key outside is given up, never written";
    EXPECT_TRUE(view.retry) << "the player is offered another try";
}

TEST_F(ClientSync, AnotherTryAsksForTheGivenUpFilesAgain) {
    files = {{"ok.bin", "fine"}};
    writeFile(test::gamePath(), embeddedGame());
    startLauncherServer();
    fileListBody =
        nlohmann::json{{"files", {{"ok.bin", sha256Hex("fine")}, {"missing.bin", sha256Hex("?")}}}}
            .dump();
    (void)runClientSyncUntil([&] {
        if (lastStatus() != "файла missing.bin нет на сервере") return false;
        std::function<void()> retry;
        {
            std::lock_guard lock(view.mutex);
            retry = view.retry;
        }
        // Pressed once the first try has been given up.
        if (retry && downloadsOf("missing.bin") == 1) retry();
        return downloadsOf("missing.bin") == 2;
    });
    std::lock_guard lock(view.mutex);
    EXPECT_EQ(view.finished, 0);
}

// A file the server retires is gone from the client after the next start; an empty list
// (a server that lost its files) retires nothing.
TEST_F(ClientSync, RetiredFilesLeaveAtTheNextStart) {
    files = {{"Data/keep.MPQ", "kept"}, {"Data/patch-X.MPQ", "retired at the next release"}};
    startLauncherServer();
    runClientSync();
    ASSERT_EQ(readFile("WoWClient/Data/patch-X.MPQ"), "retired at the next release");
    files.erase("Data/patch-X.MPQ");
    view.finished = 0;
    std::string out = runClientSync();
    EXPECT_FALSE(fs::exists("WoWClient/Data/patch-X.MPQ"));
    EXPECT_EQ(readFile("WoWClient/Data/keep.MPQ"), "kept");
    EXPECT_NE(out.find("Удалён файл, которого больше нет в списке сервера: Data/patch-X.MPQ"),
              std::string::npos)
        << out;

    fileListBody = R"({"files":{}})";
    view.finished = 0;
    runClientSync();
    EXPECT_EQ(readFile("WoWClient/Data/keep.MPQ"), "kept");
}

TEST_F(ClientSync, PlayIsEnabledOnceAfterTheLastSpeedText) {
    files = {{"a.bin", std::string(2000, 'a')}};
    downloadDelay = std::chrono::milliseconds(1200);  // the meter ticks while it downloads
    startLauncherServer();
    runClientSync();
    ASSERT_FALSE(view.speedTexts.empty());
    EXPECT_EQ(view.calls.back(), "finish") << "the label is cleared and Play enabled last";
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "finish"), 1);
}

#ifndef _WIN32  // POSIX only
using test::modeOf;

// What a careless disk or a curious player leaves in the client folder.
TEST_F(ClientSync, NeverWritesOutsideTheClientFolderNorLosesAFilesMode) {
    std::string longName;
    while (longName.size() < 246) longName += "ф";
    longName += ".mpq";  // 250 bytes: a work file named after it must still fit
    files = {{"linkdir/x.bin", "through the link"},
             {"run.sh", "#!/bin/sh\nnew\n"},
             {"Config.wtf", "the server's settings"},
             {"pipe.dat", "a regular file at last"},
             {longName, "long"}};
    writeFile(test::gamePath(), embeddedGame());
    fs::create_directories("elsewhere");
    fs::create_directory_symlink(fs::absolute("elsewhere"), "WoWClient/linkdir");
    writeFile("WoWClient/run.sh", "#!/bin/sh\nold\n");
    ASSERT_EQ(chmod("WoWClient/run.sh", 0755), 0);
    writeFile("WoWClient/Config.wtf", "the player's settings");
    ASSERT_EQ(chmod("WoWClient/Config.wtf", 0444), 0);
    ASSERT_EQ(mkfifo("WoWClient/pipe.dat", 0644), 0);  // would block a reader forever
    startLauncherServer();
    const std::string listedNul = sha256Hex("nul");
    fileListBody = [&] {
        nlohmann::json list = nlohmann::json::object();
        for (const auto& [key, content] : files) list[key] = sha256Hex(content);
        list[std::string("a\0b", 3)] = listedNul;
        return nlohmann::json{{"files", list}}.dump();
    }();

    std::string out = runClientSyncUntil([&] {
        // A FIFO not replaced yet is never read: with no writer the read would block. The
        // status can come while run.sh is still on its way: it is waited for as well.
        return lastStatus() == "нет прав на запись: WoWClient/Config.wtf (и ещё файлов: 2)" &&
               fs::is_regular_file(fs::symlink_status("WoWClient/pipe.dat")) &&
               readFile("WoWClient/pipe.dat") == "a regular file at last" &&
               fs::exists("WoWClient/" + longName) &&
               readFile("WoWClient/run.sh") == "#!/bin/sh\nnew\n";
    });
    EXPECT_FALSE(fs::exists("elsewhere/x.bin")) << "nothing written through the link";
    EXPECT_NE(out.find("Ошибка скачивания linkdir/x.bin: WoWClient/linkdir: a link leads outside "
                       "the client folder\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(readFile("WoWClient/run.sh"), "#!/bin/sh\nnew\n");
    EXPECT_EQ(modeOf("WoWClient/run.sh"), 0755u) << "the replaced file keeps its mode";
    EXPECT_EQ(readFile("WoWClient/Config.wtf"), "the player's settings");
    EXPECT_NE(out.find("Ошибка скачивания Config.wtf: ошибка создания файла WoWClient/Config.wtf: "
                       "open WoWClient/Config.wtf: Permission denied\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(readFile("WoWClient/pipe.dat"), "a regular file at last");
    EXPECT_EQ(readFile("WoWClient/" + longName), "long");
    EXPECT_FALSE(fs::exists("WoWClient/a")) << "a key with NUL is no file name";
    for (const auto& r : server.requests()) EXPECT_EQ(r.target.find("%00"), std::string::npos);
    std::lock_guard lock(view.mutex);
    EXPECT_LT(view.progress.back(), 1.0) << "the link and the read-only file are not in line";
    EXPECT_EQ(view.finished, 0);
}
#endif

TEST_F(ClientSync, LeftoverWorkFilesAreRemovedButAContinuableOneIsContinued) {
    const std::string big(300000, 'b');
    files = {{"Data/big.mpq", big}, {"pending.txt", "new content"}};
    writeFile(test::gamePath(), embeddedGame());
    writeFile("WoWClient/Data/big.mpq", big);
    // Left by processes killed mid-way: a random work file, a partial file of a digest no
    // longer listed, a partial file of a key no longer listed; and a partial file of a
    // listed digest, which the download continues.
    const std::string stale[] = {"WoWClient/Data/.big.mpq.0123456789ab.part",
                                 "WoWClient/Data/.big.mpq.ffffffffffffffff.part",
                                 "WoWClient/.gone.bin." + sha256Hex("x").substr(0, 16) + ".part"};
    for (const std::string& path : stale) writeFile(path, "leftover");
    const std::string partial =
        "WoWClient/.pending.txt." + sha256Hex("new content").substr(0, 16) + ".part";
    writeFile(partial, "new con");
    writeFile("WoWClient/.not.ours.part", "a file of the game");
    startLauncherServer();

    runClientSync();
    for (const std::string& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists("WoWClient/.not.ours.part"));
    EXPECT_EQ(readFile("WoWClient/pending.txt"), "new content");
    EXPECT_FALSE(fs::exists(partial));
    auto requests = server.requests();
    auto download = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.target.find("pending.txt") != std::string::npos;
    });
    ASSERT_NE(download, requests.end());
    EXPECT_EQ(download->headers.count("Range"), 1u);
    if (download->headers.count("Range")) {
        EXPECT_EQ(download->headers.find("Range")->second, "bytes=7-");
    }
}

}  // namespace
}  // namespace launcher
