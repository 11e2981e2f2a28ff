/*
 * Checks the server's decisions without opening a connection: whether a signed request is
 * accepted, which file keys may be served, what the index of a client folder holds, and what the
 * command line yields. The first tests run plain functions over tables of cases; the index tests
 * write a small client folder first and then index it. The last test follows parsed options into a
 * version record and reads it back with readLauncherVersion, so writer and reader are held to one
 * format.
 */
#include <gtest/gtest.h>

#include "client_index.h"
#include "core/crypto/hmac.h"
#include "core/net/records.h"
#include "published_records.h"
#include "request_auth.h"
#include "server_options.h"
#include "support/temp_dir.h"

namespace launcher::server {
namespace {

TEST(ReferenceServer, SignatureMustMatchAndBeRecent) {
    // A fixed clock makes the borders exact: 300 seconds either way is accepted and 301 is not, so
    // 1699999700 passes and 1699999699 fails.
    const std::int64_t now = 1700000000;
    // Signs the timestamp text as it stands, so the rows with a plus sign, a trailing space or no
    // text carry a correct signature and can fail only for the form of the timestamp.
    auto sign = [](const std::string& ts) { return hmacSha256Hex("key", ts); };
    struct Case {
        std::string timestamp, signature;
        bool valid;
    };
    const Case cases[] = {
        {"1700000000", sign("1700000000"), true},
        {"1699999700", sign("1699999700"), true},   // 300 s behind
        {"1700000300", sign("1700000300"), true},   // 300 s ahead
        {"1699999699", sign("1699999699"), false},  // too old
        {"1700000301", sign("1700000301"), false},
        {"1700000000", hmacSha256Hex("other", "1700000000"), false},
        {"1700000000", sign("1700000001"), false},
        {"1700000000", sign("1700000000").substr(0, 63), false},
        {"+1700000000", sign("+1700000000"), false},
        {"1700000000 ", sign("1700000000 "), false},
        {"", sign(""), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(signatureValid("key", c.timestamp, c.signature, now), c.valid)
            << "'" << c.timestamp << "'";
    }
}

TEST(ReferenceServer, KeysThatLeaveTheClientFolderAreRefused) {
    struct Case {
        const char* key;
        bool inside;
    };
    // What counts is where the path ends: a/../b comes back to b inside the folder, while
    // a/../../b climbs one level above it. The empty key and the single dot name no file in the
    // folder.
    const Case cases[] = {
        {"Data/a.MPQ", true}, {"a/../b", true},        {"../secret", false},
        {"a/../../b", false}, {"/etc/passwd", false},  {"..", false},
        {"", false},          {"a\\..\\..\\b", false}, {".", false},
    };
    for (const Case& c : cases) EXPECT_EQ(keyStaysInside(c.key), c.inside) << c.key;
}

// A key a launcher could never ask for (it percent-encodes UTF-8, both servers refuse a
// backslash), show, or hold by its own rule on any system is refused.
TEST(ReferenceServer, KeysNoLauncherCouldFetchAreNamed) {
    // True means refused. An ampersand and Cyrillic letters pass, since percent-encoding carries
    // them; the byte FF can occur in no UTF-8 text, and CON is a device name on Windows whatever
    // its extension.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Data/patch-3.MPQ", false},
        {"amp&x.lua", false},
        {"Интерфейс/ф.lua", false},
        {"q?x.lua", true},
        {"Data/CON.txt", true},
        {"Data/trailing./a", true},
        {std::string(256, 'n'), true},
        {"a\\b", true},
        {"nl\nx", true},
        {std::string("bad\xFFutf8"), true},
    };
    for (const auto& [key, refused] : cases) EXPECT_EQ(keyRefusal(key).has_value(), refused) << key;
}

class ReferenceServerIndex : public ::testing::Test, public test::TempDirFixture {};

TEST_F(ReferenceServerIndex, FilesNoLauncherCouldFetchAreNamedAndLeftOut) {
    test::writeFile("client/good.bin", "ok");
    test::writeFile("client/back\\slash.bin", "x");
    test::writeFile("client/Data/Case.txt", "one");
    // Differs from the file before only in the case of one letter, so the test needs a file system
    // that tells them apart. Both are left out, each named with the other, and only good.bin
    // stays.
    test::writeFile("client/Data/case.txt", "two");
    std::vector<std::string> problems;
    FileIndex files = indexClientFolder("client", &problems);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(problems,
              (std::vector<std::string>{"back\\slash.bin: a backslash",
                                        "Data/Case.txt: one file on Windows with Data/case.txt",
                                        "Data/case.txt: one file on Windows with Data/Case.txt"}));
}

TEST_F(ReferenceServerIndex, ListsEveryFileWithItsDigestAndServesOnlyThose) {
    test::writeFile("client/Data/a.bin", "abc");
    test::writeFile("client/b.txt", "");
    // Lies beside the client folder and does exist, so the refusal of ../secret.txt below cannot
    // come from a missing file.
    test::writeFile("secret.txt", "outside");
    ClientIndex index("client");
    EXPECT_EQ(
        *index.current(),
        (FileIndex{
            {"Data/a.bin", {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 3}},
            {"b.txt", {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0}}}));
    EXPECT_TRUE(index.fileFor("Data/a.bin"));
    EXPECT_FALSE(index.fileFor("../secret.txt"));
    EXPECT_FALSE(index.fileFor("Data/missing.bin"));
    // The index is a snapshot: a file written after it was built stays unknown until reload()
    // reads the folder again.
    test::writeFile("client/new.bin", "n");
    EXPECT_FALSE(index.fileFor("new.bin"));
    index.reload();
    EXPECT_TRUE(index.fileFor("new.bin"));
}

TEST_F(ReferenceServerIndex, CommandLineErrorsAreClear) {
    test::writeFile("client/x", "x");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Each row has one slip left to report and otherwise gives what the checks before it ask for,
    // so the exact error text also pins which check speaks.
    const Case cases[] = {
        {{}, "--client is required"},
        {{"--client", "nowhere", "--dev", "ca"}, "client folder not found: nowhere"},
        {{"--client", "client", "--dev", "ca", "--port", "70000"}, "bad port: 70000"},
        {{"--client", "client", "--dev", "ca", "--port", "8x"}, "bad port: 8x"},
        {{"--client", "client"}, "give --cert and --key, or --dev DIR"},
        {{"--client", "client", "--cert", "c", "--key", "k"},
         "no signing key: give --signing-key or set LAUNCHER_SIGNING_KEY"},
        {{"--client", "client", "--dev", "ca", "--wat", "1"}, "unknown option: --wat"},
        {{"--client"}, "missing value after --client"},
        {{"--client", "client", "--dev", "ca", "--mirror", "http://m.example"},
         "a mirror must be an https address: http://m.example"},
    };
    // A key inherited from the environment would satisfy the row that expects none, and would hide
    // the fall-back to the development key further down.
    unsetenv("LAUNCHER_SIGNING_KEY");
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("launcher_server")};
        // The pointers lead into the strings of the row, which outlive the call; the cast only
        // fits them to the char** of parseOptions.
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        std::string error;
        EXPECT_FALSE(parseOptions(static_cast<int>(argv.size()), argv.data(), error));
        EXPECT_EQ(error, c.error);
    }
    std::vector<const char*> ok{"launcher_server", "--client", "client", "--dev", "ca"};
    std::string error;
    auto options = parseOptions(static_cast<int>(ok.size()), const_cast<char**>(ok.data()), error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->signingKey, LAUNCHER_TEST_DEV_SIGNING_KEY)
        << "--dev falls back to the development key";
    EXPECT_EQ(options->bind, "127.0.0.1");

    // Mirrors go into the version record, which a launcher reads back as they were given.
    std::vector<const char*> mirrored{"launcher_server",
                                      "--client",
                                      "client",
                                      "--dev",
                                      "ca",
                                      "--mirror",
                                      "https://m1.example",
                                      "--mirror",
                                      "https://m2.example:8443/cdn"};
    options =
        parseOptions(static_cast<int>(mirrored.size()), const_cast<char**>(mirrored.data()), error);
    ASSERT_TRUE(options) << error;
    // The whole way of a mirror: option, settings, record text, and back. The comparison below
    // also holds the two addresses to the order they were given in.
    Result<std::string> record = versionRecord(applyOptions({}, *options), "");
    ASSERT_TRUE(record.ok());
    Result<LauncherVersion> read = readLauncherVersion(record.value());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().Mirrors,
              (std::vector<std::string>{"https://m1.example", "https://m2.example:8443/cdn"}));
}

}  // namespace
}  // namespace launcher::server
