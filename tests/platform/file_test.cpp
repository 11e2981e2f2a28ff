// Files as a careless disk and a curious player leave them: links, modes, long names,
// special files.
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/atomic_file.h"
#include "platform/client_install.h"
#include "platform/client_path.h"
#include "platform/utf8_path.h"
#include "support/error_printer.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
// type that st_mode also holds.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Sorted, because a directory iterator promises no order. Tests compare the whole list, so a work
// file left behind shows up as an extra name.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(pathText(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Takes a replacement through all its steps: create, write, commit. A failed write returns before
// the commit, and the AtomicFile goes out of scope uncommitted; the target must then still hold
// its old bytes.
Status replaceWith(const fs::path& target, std::string_view bytes, InstallOptions options = {}) {
    Result<AtomicFile> file = AtomicFile::create(target, options);
    if (!file.ok()) return file.error();
    if (Status err = file.value().write(bytes); !err.ok()) return err;
    return file.value().commit();
}

class Files : public ::testing::Test, public test::TempDirFixture {};

TEST_F(Files, ReplacementKeepsTheModeOfTheFileItReplaces) {
    // With no mode asked, the old file's mode must carry over; a mode asked for wins, as 0644 with
    // 0755 asked ends as 0755.
    struct Case {
        unsigned before;
        std::optional<unsigned> asked, after;
    };
    const Case cases[] = {
        {0755, std::nullopt, 0755},  // a program from the server stays startable
        {0640, std::nullopt, 0640},
        {0644, 0755, 0755},
    };
    for (const Case& c : cases) {
        writeFile("f", "old");
        ASSERT_EQ(chmod("f", c.before), 0);
        ASSERT_EQ(replaceWith("f", "new", {.mode = c.asked}), Status::Ok());
        EXPECT_EQ(readFile("f"), "new");
        EXPECT_EQ(modeOf("f"), *c.after) << std::oct << c.before;
    }
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"f"});
}

// A folder that takes a file, one that does not exist, and a read-only mount (root only:
// root writes past permission bits); the probe leaves nothing behind.
TEST_F(Files, AFolderIsWritableOnlyWhenAFileCanBeMadeThere) {
    fs::create_directories("open");
    EXPECT_TRUE(folderWritable("open"));
    EXPECT_EQ(namesIn("open"), std::vector<std::string>{});
    EXPECT_FALSE(folderWritable("missing"));
    // Mounting can be refused even to root, as in a container; the check is then skipped, not
    // failed. The mount is detached again so that the folder can be removed afterwards.
    if (geteuid() == 0) {
        fs::create_directories("sealed");
        if (mount("tmpfs", "sealed", "tmpfs", MS_RDONLY, "size=1m") == 0) {
            EXPECT_FALSE(folderWritable("sealed"));
            umount2("sealed", MNT_DETACH);
        }
    } else {
        fs::create_directories("sealed");
        // Read and enter without write: the folder can still be listed, but no file can be made in
        // it.
        fs::permissions("sealed", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(folderWritable("sealed"));
        fs::permissions("sealed", fs::perms::owner_all);
    }
}

TEST_F(Files, ReadOnlyFileIsNotReplaced) {
    writeFile("Config.wtf", "the player's settings");
    // A rename over a file needs write permission on the folder only, so POSIX by itself would let
    // this replacement through. The refusal has to come from a look at the file itself, and before
    // any work file stays behind.
    ASSERT_EQ(chmod("Config.wtf", 0444), 0);
    Status err = replaceWith("Config.wtf", "the server's");
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.error().text(), "open Config.wtf: Permission denied");
    EXPECT_EQ(readFile("Config.wtf"), "the player's settings");
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"Config.wtf"});
}

TEST_F(Files, LinkIsReplacedNeverWrittenThrough) {
    writeFile("elsewhere/target.exe", "not ours");
    // The link's target is absolute, since a relative one would be resolved from the link's own
    // folder.
    fs::create_symlink(fs::absolute("elsewhere/target.exe"), "Wow.exe");
    ASSERT_EQ(replaceWith("Wow.exe", "game", {.mode = 0755}), Status::Ok());
    // Writing through the link would have changed this file; the replacement must put a new file
    // in place of the link and leave the target alone.
    EXPECT_EQ(readFile("elsewhere/target.exe"), "not ours");
    EXPECT_FALSE(fs::is_symlink("Wow.exe"));
    EXPECT_EQ(readFile("Wow.exe"), "game");
}

TEST_F(Files, FailedWriteLeavesTheOldFileAndNoWorkFile) {
    // A disk that fills up part-way: writes beyond 64 KiB fail.
    writeFile("Wow.exe", "the old, complete game");
    Status err;
    {
        // The limit lasts only to the closing brace, so the checks below run without it. The write
        // asks for 1 MiB, sixteen times what fits, so it fails after part of it may have reached
        // the work file.
        test::FileSizeLimit full(64 * 1024);
        err = replaceWith("Wow.exe", std::string(1024 * 1024, 'x'));
    }
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.error().code(), ErrorCode::FileIo);
    EXPECT_EQ(readFile("Wow.exe"), "the old, complete game");
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"Wow.exe"});
}

TEST_F(Files, WorkFileNamesStayWithinTheNameLimit) {
    // A name of 250 bytes, of two-byte letters: the work file's name must stay within 255
    // bytes and end on a whole letter.
    std::string longName;
    while (longName.size() < 248) longName += "ж";
    // 124 letters of two bytes make 248, and the ending makes 252. A leading dot and the 22 bytes
    // of ".0123456789abcdef.part" would bring the work name to 275, so at least 20 bytes of the
    // original name have to go.
    longName += ".mpq";
    fs::path target = utf8Path(longName);
    std::string work = pathText(workFileBeside(target, "0123456789abcdef").filename());
    EXPECT_LE(work.size(), 255u);
    EXPECT_TRUE(work.ends_with(".0123456789abcdef.part")) << work;
    EXPECT_TRUE(isWorkFileName(work, 16));
    EXPECT_EQ(utf8Path(work).u8string().size(), work.size()) << "valid UTF-8";
    // The same name goes through a real replacement, so the file system has to accept the
    // shortened work name, while the target keeps its full one.
    ASSERT_EQ(replaceWith(target, "long"), Status::Ok());
    EXPECT_EQ(readFile(target), "long");
}

TEST_F(Files, WorkFileNamePattern) {
    // The tag is the number of hex digits the name must carry before ".part".
    struct Case {
        const char* name;
        std::size_t tag;
        bool matches;
    };
    // The digits must match the tag in number, so 16 digits fail for a tag of 12, and must be
    // lower case. The leading dot, a name between it and the digits, and the exact ending ".part"
    // are needed too; a player's own "patch.part" is therefore not taken for a work file.
    const Case cases[] = {
        {".a.mpq.0123456789ab.part", 12, true},      {".a.mpq.0123456789abcdef.part", 16, true},
        {".a.mpq.0123456789abcdef.part", 12, false}, {".a.mpq.0123456789ABCDEF.part", 16, false},
        {"a.mpq.0123456789ab.part", 12, false},      {".0123456789ab.part", 12, false},
        {".a.mpq.0123456789ab.partial", 12, false},  {"patch.part", 12, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isWorkFileName(c.name, c.tag), c.matches) << c.name;
}

TEST_F(Files, SpecialFilesAreRefusedWithoutBlocking) {
    // Opening a FIFO for reading normally waits for a writer, and none comes here: an open without
    // care for that would hang the test instead of failing it.
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    // The link leads to a device whose bytes never end, so reading it to the end would not finish.
    fs::create_symlink("/dev/zero", "zero");
    writeFile("plain", "x");
    for (const char* path : {"fifo", "zero"}) {
        Result<File> f = File::openRegular(path);
        ASSERT_FALSE(f.ok()) << path;
        EXPECT_EQ(f.error().code(), ErrorCode::Unsafe) << path;
    }
    EXPECT_TRUE(File::openRegular("plain").ok());
}

TEST_F(Files, FoldersReachedThroughLinksMustStayInTheClientFolder) {
    fs::create_directories("WoWClient/Data");
    fs::create_directories("elsewhere");
    // One link leads out of the client folder and the other to a folder within it; only where a
    // link ends up decides, not that it is a link.
    fs::create_directory_symlink(fs::absolute("elsewhere"), "WoWClient/linkdir");
    fs::create_directory_symlink("Data", "WoWClient/inner");
    struct Case {
        std::string fullPath;
        bool refused;
    };
    // In "linkdir/new/deeper" the last folders do not exist yet, so the check has to judge by the
    // part of the path that does. "WoWClient/new" is missing as well but passes, as nothing on its
    // way leads outside.
    const Case cases[] = {
        {"WoWClient/linkdir/x.bin", true}, {"WoWClient/linkdir/new/deeper/x.bin", true},
        {"WoWClient/inner/x.bin", false},  {"WoWClient/Data/x.bin", false},
        {"WoWClient/new/x.bin", false},    {"WoWClient/x.bin", false},
    };
    for (const Case& c : cases) {
        Status err = checkFolderStaysInside(kClientFolderName, c.fullPath);
        EXPECT_EQ(!err.ok(), c.refused) << c.fullPath;
        if (!err.ok()) {
            EXPECT_EQ(err.error().code(), ErrorCode::Unsafe);
        }
    }
    // The length 13 is given because a string built from the bare literal would end at the NUL and
    // hold only "WoWClient/a". System calls stop at a NUL too and would reach a different name
    // than the key says.
    EXPECT_FALSE(ClientInstall::besideLauncher().holds(std::string("WoWClient/a\0b", 13)))
        << "NUL in a key";
}

// A folder read gives each entry the facts nameInfo gives, links described, not followed.
TEST_F(Files, AFolderReadGivesEachEntrysFactsWithoutFollowingLinks) {
    test::writeFile("f/a.bin", "abc");
    fs::create_directories("f/sub");
    fs::create_symlink("a.bin", "f/link");
    fs::create_directory_symlink(fs::absolute("f/sub"), "f/dirlink");
    Result<std::vector<FolderEntry>> entries = readFolder("f");
    ASSERT_TRUE(entries.ok()) << entries.error().text();
    std::map<std::string, FolderEntry> byName;
    for (FolderEntry& e : entries.value()) byName[e.name] = e;
    // Four entries exactly: the listing must leave out "." and "..".
    ASSERT_EQ(byName.size(), 4u);
    for (const char* name : {"a.bin", "sub", "link", "dirlink"})
        EXPECT_EQ(byName[name].info, nameInfo(fs::path("f") / name).value()) << name;
    EXPECT_TRUE(byName["a.bin"].info.regular);
    EXPECT_TRUE(byName["sub"].folder);
    EXPECT_FALSE(byName["link"].info.regular || byName["link"].folder);
    EXPECT_FALSE(byName["dirlink"].folder) << "a link to a folder is not walked into";
    Result<std::vector<FolderEntry>> missing = readFolder("missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::NotFound);
}

TEST_F(Files, ClientFolderItselfMayBeALink) {
    fs::create_directories("disk2/WoWClient/Data");
    // The root is the one place where a link may lead elsewhere: what lies inside is measured
    // against the folder it resolves to.
    fs::create_directory_symlink(fs::absolute("disk2/WoWClient"), "WoWClient");
    EXPECT_EQ(checkFolderStaysInside(kClientFolderName, "WoWClient/Data/x.bin"), Status::Ok());
}

// A folder the player names: the system's own (or a link to one) and a folder that takes
// no file are refused; an ordinary one, and one not made yet, are taken.
TEST_F(Files, AChosenClientFolderIsCheckedBeforeItIsTaken) {
    fs::create_directories("games/wow");
    fs::create_directories("closed");
    ASSERT_EQ(chmod("closed", 0555), 0);
    fs::create_directory_symlink("/etc", "looks-harmless");
    struct Case {
        std::string folder;
        std::optional<ErrorCode> refused;
    };
    // A trailing slash does not hide "/etc/", and a link is resolved even when the folder below it
    // is missing. Whole names are compared, so "/usrlocal-is-not-usr" is not taken for "/usr".
    // Root writes past mode 0555, so for root the closed folder is accepted.
    const Case cases[] = {
        {fs::absolute("games/wow").string(), std::nullopt},
        {fs::absolute("games/new/wow").string(), std::nullopt},
        {"/", ErrorCode::Unsafe},
        {"/usr/share/games/wow", ErrorCode::Unsafe},
        {"/etc/", ErrorCode::Unsafe},
        {fs::absolute("looks-harmless/wow").string(), ErrorCode::Unsafe},
        {"/usrlocal-is-not-usr", std::nullopt},
        {fs::absolute("closed").string(),
         geteuid() == 0 ? std::nullopt : std::optional(ErrorCode::AccessDenied)},
    };
    for (const Case& c : cases) {
        // With true the folder must also take a file; the call with false after the loop leaves
        // that question out, so the closed folder passes there for an ordinary user too.
        Status fits = checkClientFolder(c.folder, true);
        EXPECT_EQ(fits.ok(), !c.refused) << c.folder;
        if (c.refused && !fits.ok()) {
            EXPECT_EQ(fits.error().code(), *c.refused) << c.folder;
        }
    }
    EXPECT_TRUE(checkClientFolder(fs::absolute("closed").string(), false).ok())
        << "a start asks nothing of the folder's files";
    chmod("closed", 0755);
}

}  // namespace
}  // namespace launcher
