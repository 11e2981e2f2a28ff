// launcher_server --check and the export's own refusals: the slips of a set-up, each named
// before players meet it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "published_records.h"
#include "server_options.h"
#include "setup_check.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"
#include "support/test_server.h"

namespace launcher::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::writeFile;

// The export runs as the real program in a child process, while the check runs in this process so
// that its count of problems can be read. Tests call setUp() themselves, because gtest runs only
// SetUp() and the export arguments differ from test to test.
class SetupCheck : public ::testing::Test, public test::TempDirFixture {
protected:
    // The guide's layout under root/: client files, their export, a signed-download key.
    void setUp(const std::vector<std::string>& exportArgs = {}) {
        // Five megabytes give this file a block index, which the mirror test below looks for by
        // name; the short realmlist.wtf does not appear there.
        writeFile("root/client/Data/common.MPQ", std::string(5 * 1024 * 1024, 'c'));
        writeFile("root/client/realmlist.wtf", "set realmlist localhost\n");
        writeFile("signing.key", "k3y\n");
        // Also undoes the first slip of the table, which leaves the key readable by its owner
        // only.
        chmod("signing.key", 0644);  // readable by "nobody" too, in these tests
        export_(exportArgs);
    }
    // The underscore is needed because export is a C++ keyword.
    void export_(const std::vector<std::string>& extra = {}) {
        writeFile("release.pem", releaseKey.privatePem);
        writeFile("release.pub", releaseKey.publicPem);
        std::vector<std::string> args{(test::binaryDir() / "launcher_server").string(),
                                      "--export",
                                      "root/content",
                                      "--client",
                                      "root/client",
                                      "--release-key",
                                      "release.pem",
                                      "--release-public-key",
                                      "release.pub"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The child starts in the test's own directory, so the relative paths in its arguments
        // lead to the files written above.
        test::ChildProcess exporter(args, {}, dir());
        ASSERT_EQ(exporter.wait(30s), std::optional<int>(0)) << exporter.err();
    }
    // The user matters for the rows about permissions: root can read a file of mode 0600 that
    // belongs to another, nobody cannot.
    std::string check(const std::string& user = "root") {
        ServerOptions o;
        o.checkRoot = "root";
        o.nginxUser = user;
        o.signingKeyFile = "signing.key";
        // Only the mirror test writes this file; the other set-ups name no mirror that would have
        // to be trusted.
        o.caFile = fs::absolute("ca.pem");
        o.releasePublicKeyFile = "release.pub";
        std::ostringstream out;
        // Overwritten by each check, so it must be read before the next one.
        problems = checkSetup(o, out);
        return out.str();
    }
    int problems = 0;
    const test::KeyPair releaseKey = test::newKeyPair();
};

TEST_F(SetupCheck, EachSlipIsNamed) {
    struct Row {
        const char* name;
        std::function<void()> slip;
        std::string user;
        std::string line;  // the check's line for it
    };
    // Rows about permissions check as nobody. The others check as root, so that file modes add no
    // lines of their own.
    const Row rows[] = {
        {"a key only its owner can read", [] { chmod("signing.key", 0600); }, "nobody",
         "problem: the signing key signing.key cannot be read by nobody"},
        {"a client file only its owner can read", [] { chmod("root/client/realmlist.wtf", 0600); },
         "nobody",
         "problem: not readable by nobody (nginx answers 403): root/client/realmlist.wtf"},
        {"a key no launcher can ask for", [] { writeFile("root/client/a\\b.txt", "x"); }, "root",
         "problem: a key no launcher can ask for: a\\b.txt: a backslash"},
        {"a name Windows refuses", [] { writeFile("root/client/Data/con.txt", "x"); }, "root",
         "problem: a key no launcher can ask for: Data/con.txt: a name Windows cannot hold"},
        {"two names of one file on Windows",
         [] { writeFile("root/client/Data/Common.MPQ", "other"); }, "root",
         "problem: a key no launcher can ask for: Data/Common.MPQ: one file on Windows with "
         "Data/common.MPQ"},
        {"a file added after the export", [] { writeFile("root/client/Data/new.MPQ", "new"); },
         "root", "warning: Data/new.MPQ is in client/ but not listed"},
        {"a listed file removed after the export", [] { fs::remove("root/client/realmlist.wtf"); },
         "root",
         "problem: the records are older than client/ (export again): realmlist.wtf is "
         "listed but not in client/"},
    };
    for (const Row& row : rows) {
        // The whole tree goes, so that a file added or removed by one row cannot show up in the
        // next.
        fs::remove_all("root");
        setUp();
        std::string healthy = check(row.user);
        // The set-up has to pass first, otherwise the line found after the slip could have been
        // there all along.
        ASSERT_EQ(problems, 0) << row.name << ": before the slip:\n" << healthy;
        EXPECT_NE(healthy.find("the set-up is ready for players"), std::string::npos) << healthy;
        row.slip();
        std::string found = check(row.user);
        EXPECT_NE(found.find(row.line), std::string::npos) << row.name << ":\n" << found;
    }
}

// A mirror is checked as a launcher would use it: trusted, on time, holding the block
// indexes and the files the records name.
TEST_F(SetupCheck, AMirrorWithoutTheBlockIndexesIsNamed) {
    test::TestServer mirror;
    mirror.http().Get(R"(/api/launcher/blocks/.*)",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // The mirror must be running before the export, which writes its address into the records.
    mirror.start();
    // With the mirror's certificate authority at hand the check gets past the TLS handshake, and
    // what it reports is the 404 of the block index and not an untrusted server.
    writeFile("ca.pem", mirror.settings().extraCaPem);
    setUp({"--mirror", mirror.baseUrl()});
    std::string found = check();
    EXPECT_NE(found.find("problem: mirror " + mirror.baseUrl() +
                         " lacks the block index of: Data/common.MPQ (404"),
              std::string::npos)
        << found;
}

// The slips that stopped every player are refused before anything is written: a client
// version given as the launcher's, a build that is not there, a release number launchers
// took already, an announcement of the live client, a key launchers do not trust.
TEST_F(SetupCheck, TheExportRefusesWhatWouldStopEveryPlayer) {
    writeFile("root/client/realmlist.wtf", "x");
    fs::create_directories("root/static");
    writeFile("other.pem", test::newKeyPair().privatePem);
    writeFile("release.pem", releaseKey.privatePem);
    writeFile("release.pub", releaseKey.publicPem);
    struct Row {
        std::vector<std::string> args;
        std::string says;
        // Set only for the row that needs a release already in root/content. The export it runs
        // gives no number and becomes release 1, so asking for 1 again is not above it.
        bool exportedBefore = false;
    };
    const Row rows[] = {
        {{"--version", "9.9.9"}, "announces a launcher version other than this tree's"},
        {{"--static", "root/static", "--build-url", "https://h/builds/missing.exe"},
         "is not here to take its digest from"},
        {{"--release", "1"}, "release 1 is not above the one in root/content (1)", true},
        {{"--next-client", "root/client"}, "is the client already live"},
        {{"--release-key", "other.pem"}, "is not the release key launchers trust"},
    };
    for (const Row& row : rows) {
        fs::remove_all("root/content");
        if (row.exportedBefore) export_();
        // Taken after the optional earlier export. Where there was none, the file is missing both
        // times, and the comparison below would show a record written in spite of the refusal.
        const std::string before = test::readFile("root/content/release.json");
        std::vector<std::string> args{(test::binaryDir() / "launcher_server").string(),
                                      "--export",
                                      "root/content",
                                      "--client",
                                      "root/client",
                                      "--release-key",
                                      "release.pem",
                                      "--release-public-key",
                                      "release.pub"};
        // The row's arguments come last. For --release-key the later value counts: other.pem
        // replaces release.pem, and the refusal follows from that.
        args.insert(args.end(), row.args.begin(), row.args.end());
        test::ChildProcess exporter(args, {}, dir());
        // A plain exit with 1 is expected; a crash or a run past 30 seconds would not compare
        // equal.
        EXPECT_EQ(exporter.wait(30s), std::optional<int>(1)) << row.says;
        EXPECT_NE(exporter.err().find(row.says), std::string::npos) << exporter.err();
        EXPECT_EQ(test::readFile("root/content/release.json"), before) << "nothing exported";
    }
    test::ChildProcess help({(test::binaryDir() / "launcher_server").string(), "--help"}, {},
                            dir());
    EXPECT_EQ(help.wait(10s), std::optional<int>(0));
    EXPECT_NE(help.out().find("announce a LAUNCHER build, not a client version"), std::string::npos)
        << help.out();
}

}  // namespace
}  // namespace launcher::server
