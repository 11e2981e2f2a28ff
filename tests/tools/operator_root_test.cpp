// The operator's root: releases prepared, signed away from the server and switched to,
// with every slip of the guide's blocks refused or harmless when done twice.
#include "operator_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "core/net/records.h"
#include "core/release/release.h"
#include "core/release/release_trust.h"
#include "published_records.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

namespace launcher::server {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Each test gets a fresh operator's folder: two client versions, a key pair and a root that holds
// only the public key. The commands run in this process through run(), and the tests judge them by
// the files and links they leave under root/.
class OperatorRoot : public ::testing::Test, public test::TempDirFixture {
protected:
    void SetUp() override {
        writeFile("v1/Data/common.MPQ", std::string(100000, 'c'));
        writeFile("v1/realmlist.wtf", "set realmlist localhost\n");
        // v2 is v1 plus one file, so the presence of Data/patch-2.MPQ tells which client a release
        // holds, while realmlist.wtf is the same in both.
        fs::copy("v1", "v2", fs::copy_options::recursive);
        writeFile("v2/Data/patch-2.MPQ", "two");
        writeFile("release.pem", key.privatePem);
        fs::create_directories("root");
        writeFile("root/release-key.pub", key.publicPem);
    }

    // The command line as given, run as launcher_server runs it; its output.
    Status run(std::vector<std::string> args) {
        // The program name goes in before the pointers are taken, because an insertion can move
        // the strings and leave earlier pointers dangling.
        args.insert(args.begin(), "launcher_server");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        std::string error;
        std::optional<ServerOptions> o =
            parseOptions(static_cast<int>(argv.size()), argv.data(), error);
        // A refusal by the parser comes back as the same kind of Status as one by the command, so
        // a test need not know which of the two refused.
        if (!o) return Error(error);
        std::ostringstream out;
        // The option that is set picks the command: --prepare first, then --switch, and anything
        // else is taken as --sign.
        Status done = !o->prepareRoot.empty()  ? prepareRelease(*o, out)
                      : !o->switchRoot.empty() ? switchRelease(o->switchRoot, out)
                                               : signRelease(*o, out);
        // Kept for failure messages. After a parse error it still holds the output of the command
        // before.
        said = out.str();
        return done;
    }

    // The guide's way: prepare, sign a copy elsewhere, put it back, switch.
    void goLive(std::vector<std::string> prepare) {
        // A fatal assertion leaves only the function it stands in, so a failure in here or in
        // signPrepared() is reported but does not stop the calling test.
        prepare.insert(prepare.begin(), {"--prepare", "root"});
        ASSERT_TRUE(run(prepare).ok()) << said;
        signPrepared();
        Status switched = run({"--switch", "root"});
        ASSERT_TRUE(switched.ok()) << switched.error().text();
    }
    void signPrepared(const std::string& keyFile = "release.pem") {
        // Starts from an empty folder, so no record of an earlier release can be signed by
        // mistake. The folder is left in place afterwards, and the key rotation test copies into
        // it.
        fs::remove_all("elsewhere");
        fs::create_directories("elsewhere");
        for (const char* record : {"release.json", "version.json"})
            fs::copy_file(fs::path("root/prepared/content") / record,
                          fs::path("elsewhere") / record);
        Status signedIt = run({"--sign", "elsewhere", "--release-key", keyFile});
        ASSERT_TRUE(signedIt.ok()) << signedIt.error().text();
        // The unsigned records are still in the prepared folder, and copy_file would fail on them
        // without the overwrite option.
        for (const char* record : {"release.json", "version.json"})
            fs::copy_file(fs::path("elsewhere") / record,
                          fs::path("root/prepared/content") / record,
                          fs::copy_options::overwrite_existing);
    }

    // Unwraps the live record in two steps, the envelope and then the release document inside it.
    // Signatures are not checked here. On unreadable input it reports the failure and returns an
    // empty Release, so callers can go on comparing.
    Release live() {
        Result<ReleaseEnvelope> e = readEnvelope(readFile("root/current/content/release.json"));
        EXPECT_TRUE(e.ok());
        Result<Release> r = readRelease(e.ok() ? e.value().document : "");
        EXPECT_TRUE(r.ok());
        return r.ok() ? r.value() : Release{};
    }
    // Gives the link's own text, such as releases/1, not a resolved path. read_symlink throws when
    // there is no link, so callers that may have no live release test for it first.
    std::string liveFolder() { return fs::read_symlink("root/current").generic_string(); }

    // gtest builds a new fixture object for each test, so no two tests share a key.
    const test::KeyPair key = test::newKeyPair();
    std::string said;
};

TEST_F(OperatorRoot, AReleaseGoesLiveOnlySignedAndAboveTheLiveOne) {
    ASSERT_TRUE(run({"--prepare", "root", "--client", "v1"}).ok()) << said;
    Status unsigned_ = run({"--switch", "root"});
    ASSERT_FALSE(unsigned_.ok());
    EXPECT_NE(unsigned_.error().text().find("is not signed"), std::string::npos);
    EXPECT_FALSE(fs::exists("root/current"));

    writeFile("stranger.pem", test::newKeyPair().privatePem);
    // The public key given here is the one launchers trust, and the stranger's private key does
    // not belong to it. signPrepared() passes no public key and so does not go through this
    // comparison.
    EXPECT_FALSE(run({"--sign", "root/prepared/content", "--release-key", "stranger.pem",
                      "--release-public-key", "root/release-key.pub"})
                     .ok())
        << "a key launchers do not trust signs nothing";

    signPrepared();
    ASSERT_TRUE(run({"--switch", "root"}).ok());
    EXPECT_EQ(liveFolder(), "releases/1");
    EXPECT_EQ(live().number, 1u);
    // Every file of the client is a read-only file of the store, named by its digest.
    EXPECT_EQ(fs::status("root/current/client/realmlist.wtf").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Two names for one file: the one in the store and the one in this release's client folder. A
    // copy would show a count of 1.
    EXPECT_EQ(fs::hard_link_count("root/current/client/realmlist.wtf"), 2u);
    EXPECT_TRUE(run({"--switch", "root"}).ok()) << "switching to the live one changes nothing";

    // A release prepared, then another made live meanwhile (an announcement): the first is
    // no longer above the live one and cannot go live; prepared again, it can.
    goLive({"--client", "v2"});
    ASSERT_TRUE(run({"--prepare", "root", "--from", "releases/1"}).ok()) << said;
    // The link's target is noted now, because the next prepare points root/prepared at another
    // folder.
    const std::string rollBack = fs::read_symlink("root/prepared").generic_string();
    signPrepared();
    goLive({"--expires-days", "30"});
    // Folder and release numbers part here. Folders 3 and 4 were both prepared while release 2 was
    // live, so going live from folder 4 makes the live number 3, and folder 3 is no longer above
    // it.
    ASSERT_TRUE(fs::exists("root/releases/4"));
    // Puts the older prepared release back by hand. remove() takes away only the link, never the
    // folder behind it, and the name must be free before the link can be made again.
    fs::remove("root/prepared");
    fs::create_directory_symlink(rollBack, "root/prepared");
    Status stale = run({"--switch", "root"});
    ASSERT_FALSE(stale.ok());
    EXPECT_NE(stale.error().text().find("not above the live 3"), std::string::npos)
        << stale.error().text();
}

TEST_F(OperatorRoot, WhatWasSaidOnceIsCarriedToEveryLaterRelease) {
    fs::create_directories("root/static/builds");
    // The build has to lie under root/static at the path its address ends with, here
    // builds/wow_launcher-9.0.0.exe, because its digest is taken from that file.
    writeFile("root/static/builds/wow_launcher-9.0.0.exe", "a build");
    goLive({"--client", "v1", "--version", "9.0.0", "--build-url",
            "https://wow.example.org/builds/wow_launcher-9.0.0.exe", "--mirror",
            "https://m1.example.org"});
    goLive({"--client", "v2"});  // says nothing of the build or the mirror
    Release r = live();
    EXPECT_EQ(r.launcher.version, "9.0.0");
    EXPECT_EQ(r.launcher.url, "https://wow.example.org/builds/wow_launcher-9.0.0.exe");
    EXPECT_EQ(r.mirrors, std::vector<std::string>{"https://m1.example.org"});
    // The build record older launchers read is derived, and signed for them.
    const std::string version = readFile("root/current/content/version.json");
    EXPECT_NE(version.find("\"signature\""), std::string::npos) << version;

    // Mirrors and caches are separate lists: dropping the only mirror empties one while the cache
    // joins the other, and the launcher build named two releases earlier stays.
    goLive({"--drop-mirror", "https://m1.example.org", "--cache", "https://cdn.example.org"});
    EXPECT_TRUE(live().mirrors.empty());
    EXPECT_EQ(live().caches, std::vector<std::string>{"https://cdn.example.org"});
    EXPECT_EQ(live().launcher.version, "9.0.0");

    // The player's files: marked once, listed by every later release, until dropped.
    auto playerOwned = [] {
        Result<FileList> list = readFileList(readFile("root/current/content/client-files.json"));
        EXPECT_TRUE(list.ok());
        return list.ok() ? list.value().PlayerOwned : std::set<std::string>{};
    };
    // Neither client holds WTF/Config.wtf, so that mark does not reach the list, while
    // realmlist.wtf is in both clients and survives the change to v1 below.
    goLive({"--player-owned", "realmlist.wtf", "--player-owned", "WTF/Config.wtf"});
    EXPECT_EQ(playerOwned(), std::set<std::string>{"realmlist.wtf"}) << "only files it lists";
    goLive({"--client", "v1"});
    EXPECT_EQ(playerOwned(), std::set<std::string>{"realmlist.wtf"});
    goLive({"--drop-player-owned", "realmlist.wtf"});
    EXPECT_TRUE(playerOwned().empty());
}

TEST_F(OperatorRoot, AnAnnouncementIsMadeWithdrawnAndSwitchedToAsAWhole) {
    goLive({"--client", "v1"});
    ASSERT_TRUE(run({"--prepare", "root", "--client", "v2"}).ok()) << said;  // releases/2
    // Announces the release prepared just before, which was never switched to. The live client
    // stays v1; v2 only appears beside it as next-client.
    goLive({"--announce"});                                                  // releases/3
    ASSERT_TRUE(live().next);
    // The release names the record of the coming client, and the file on disk must be exactly the
    // one it names.
    EXPECT_TRUE(
        isNamedRecord(readFile("root/current/content/next-client-files.json"), *live().next));
    EXPECT_EQ(readFile("root/current/next-client/Data/patch-2.MPQ"), "two");

    goLive({"--mirror", "https://m1.example.org"});  // the announcement stays with the rest
    EXPECT_TRUE(live().next);
    goLive({"--withdraw"});
    EXPECT_FALSE(live().next);
    EXPECT_FALSE(fs::exists("root/current/content/next-client-files.json"));

    goLive({"--client", "v2"});
    // A roll-back is a new release with an old client. Only the client comes from releases/1: the
    // mirror was added after that release and is still there below.
    goLive({"--from", "releases/1"});  // rolled back
    EXPECT_FALSE(live().next) << "a roll-back announces nothing withdrawn";
    EXPECT_EQ(readFile("root/current/client/realmlist.wtf"), readFile("v1/realmlist.wtf"));
    EXPECT_FALSE(fs::exists("root/current/client/Data/patch-2.MPQ"));
    EXPECT_EQ(live().mirrors, std::vector<std::string>{"https://m1.example.org"});
}

TEST_F(OperatorRoot, TheGuidesSlipsAreRefusedAndNothingIsDoneTwice) {
    struct Row {
        const char* name;
        // Runs on the emptied root and brings it to the state in which the row's command is given.
        std::function<void()> before;
        std::vector<std::string> args;
        std::string refusal;  // empty: it succeeds
        // Counts everything in root/releases, so a refused command must leave nothing behind. Both
        // successful rows expect 1: the leftover .1.tmp is gone, and preparing the same client
        // twice keeps one folder.
        std::size_t folders;  // release folders after it
    };
    const Row rows[] = {
        {"a client folder that is not there",
         [] {},
         {"--prepare", "root", "--client", "v9"},
         "client folder not found: v9",
         0},
        {"the live client again",
         [&] {
             goLive({"--client", "v1"});
         },
         {"--prepare", "root", "--client", "v1"},
         "is the live client",
         1},
        {"an announcement with nothing prepared",
         [&] {
             goLive({"--client", "v1"});
         },
         {"--prepare", "root", "--announce"},
         "no release is prepared beside the live one",
         1},
        {"the first release without a client",
         [] {},
         {"--prepare", "root"},
         "the first one needs --client",
         0},
        {"another launcher version with no build",
         [&] {
             goLive({"--client", "v1"});
         },
         {"--prepare", "root", "--version", "9.9.9"},
         "with no --build-url",
         1},
        {"a build that is not there",
         [&] {
             goLive({"--client", "v1"});
         },
         {"--prepare", "root", "--version", "9.9.9", "--build-url",
          "https://h.example.org/builds/none.exe"},
         "is not here to take its digest from",
         1},
        {"a prepare cut short before",
         [] { fs::create_directories("root/releases/.1.tmp/client"); },
         {"--prepare", "root", "--client", "v1"},
         "",
         1},
        {"prepared twice",
         [&] {
             ASSERT_TRUE(run({"--prepare", "root", "--client", "v1"}).ok());
         },
         {"--prepare", "root", "--client", "v1"},
         "",
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp ran once for the whole table, so each row clears the releases, the store and both
        // links itself. The links dangle by then, and remove() still takes them away; a link that
        // is missing is no error.
        fs::remove_all("root/releases");
        fs::remove_all("root/files");
        fs::remove("root/current");
        fs::remove("root/prepared");
        fs::create_directories("root/releases");
        row.before();
        // exists() follows the link and is false when there is none, which keeps liveFolder() from
        // throwing before the first release.
        const std::string liveBefore = fs::exists("root/current") ? liveFolder() : "";
        Status done = run(row.args);
        if (!row.refusal.empty()) {
            ASSERT_FALSE(done.ok());
            EXPECT_NE(done.error().text().find(row.refusal), std::string::npos)
                << done.error().text();
        } else {
            EXPECT_TRUE(done.ok()) << done.error().text();
        }
        // Preparing never moves the live link, whether the command is refused or succeeds.
        EXPECT_EQ(fs::exists("root/current") ? liveFolder() : "", liveBefore);
        // Only numbered folders: none half made, and no second copy of the same.
        std::vector<std::string> folders;
        for (const auto& e : fs::directory_iterator("root/releases"))
            folders.push_back(e.path().filename().string());
        EXPECT_EQ(folders.size(), row.folders) << said;
        for (const std::string& f : folders) EXPECT_NE(f[0], '.') << f;
    }
}

TEST_F(OperatorRoot, ARotatedKeyIsCarriedAndTheOldOneCanNoLongerSign) {
    goLive({"--client", "v1"});
    const test::KeyPair next = test::newKeyPair();
    writeFile("next.pem", next.privatePem);
    ASSERT_TRUE(run({"--prepare", "root", "--client", "v2"}).ok());
    // Copied by hand, since signPrepared() signs with one key only and a rotation needs two. The
    // folder elsewhere was left by goLive() above, with its older records in it.
    fs::copy_file("root/prepared/content/release.json", "elsewhere/release.json",
                  fs::copy_options::overwrite_existing);
    fs::copy_file("root/prepared/content/version.json", "elsewhere/version.json",
                  fs::copy_options::overwrite_existing);
    // The old key vouches for the new one in the same signing, which is what lets the switch below
    // pass while the test leaves root/release-key.pub as SetUp wrote it.
    ASSERT_TRUE(run({"--sign", "elsewhere", "--release-key", "next.pem", "--previous-release-key",
                     "release.pem"})
                    .ok())
        << said;
    fs::copy_file("elsewhere/release.json", "root/prepared/content/release.json",
                  fs::copy_options::overwrite_existing);
    fs::copy_file("elsewhere/version.json", "root/prepared/content/version.json",
                  fs::copy_options::overwrite_existing);
    ASSERT_TRUE(run({"--switch", "root"}).ok());

    // The next release carries the chain; the old key alone no longer signs it.
    ASSERT_TRUE(run({"--prepare", "root", "--expires-days", "90"}).ok());
    fs::copy_file("root/prepared/content/release.json", "elsewhere/release.json",
                  fs::copy_options::overwrite_existing);
    // The prepared record already carries the change of key, so a signature by release.pem alone
    // is refused even though launchers started from that key.
    Status old = run({"--sign", "elsewhere", "--release-key", "release.pem"});
    EXPECT_FALSE(old.ok());
    signPrepared("next.pem");
    ASSERT_TRUE(run({"--switch", "root"}).ok());
    Result<ReleaseEnvelope> e = readEnvelope(readFile("root/current/content/release.json"));
    ASSERT_TRUE(e.ok());
    // One rotation gives one entry in the chain, although two releases were signed since.
    ASSERT_EQ(e.value().keys.size(), 1u);
    EXPECT_EQ(e.value().keys[0].key, next.publicHex);
    // The check starts from the old public key and reaches the new one through the chain, so a
    // launcher that never saw the new key still accepts the release.
    EXPECT_TRUE(verifyEnvelope(e.value(), key.publicHex).ok())
        << "a launcher of the old key follows";
}

}  // namespace
}  // namespace launcher::server
