// The Windows platform layer, built with mingw-w64 and run under Wine: real child
// processes, wide-character paths and the screen size.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/detached_process.h"
#include "platform/file.h"
#include "platform/system_metrics.h"
#include "platform/utf8_path.h"
#include "support/error_printer.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that is not there gives an empty string, so the log can be polled before the child has
// made it. Binary mode keeps the line ends as written.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The condition is tried before the clock is looked at, so it runs at least once, and one that
// comes true during the last 20 ms sleep still counts. The steady clock keeps a change of the
// system time from shortening or stretching the wait.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Each test in a fresh folder (with a Cyrillic name) as the working directory.
class WindowsPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        // Remembered before the change of folder, since TearDown has to go back there.
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               utf8Path("лаунчер-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
        // The working directory has already changed, so WIN_CHILD_EXE must be an absolute path.
        // Each test has its own copy of the child, which writes its log in this folder as well.
        fs::copy_file(fs::path(WIN_CHILD_EXE), "win_child.exe");
        // Set anew for each test, so that a test that changes OS does not pass its value on to the
        // next.
        _putenv_s("OS", "Windows_NT");
    }
    void TearDown() override {
        // Windows does not remove a folder that is a process's working directory, so the test
        // leaves it first.
        fs::current_path(previous_);
        std::error_code ec;
        // A child that still runs keeps its program file from being deleted; with the error code
        // that leaves the folder behind instead of throwing.
        fs::remove_all(dir_, ec);
    }

    // key=value lines of the child's log, one map per start.
    std::vector<std::map<std::string, std::string>> starts(std::size_t n) {
        std::vector<std::map<std::string, std::string>> result;
        // The result of the wait is not passed on: after 20 seconds the caller gets whatever has
        // been read, so tests check the size before they index.
        waitFor(
            [&] {
                // Every poll reads the log from its beginning, so the records of the poll before
                // must go or they would be counted twice.
                result.clear();
                std::istringstream in(readAll("win_child.log"));
                for (std::string line; std::getline(in, line);) {
                    // Each "start" line opens a new map, and the lines after it fill the last one;
                    // a line before the first "start" has no map and is dropped.
                    if (line == "start") result.emplace_back();
                    std::istringstream words(line);
                    // One line can hold several pairs: "stdin=char stdout=char stderr=char" gives
                    // three entries.
                    for (std::string kv; words >> kv;) {
                        auto eq = kv.find('=');
                        if (!result.empty() && eq != std::string::npos && !kv.starts_with("arg")) {
                            result.back()[kv.substr(0, eq)] = kv.substr(eq + 1);
                        }
                    }
                    // Arguments may hold blanks, so their lines are cut only at the first "=":
                    // "arg1=with blank" keeps "with blank", and "arg4=" gives an empty value.
                    auto eq = line.find('=');
                    if (!result.empty() && line.starts_with("arg") && eq != std::string::npos) {
                        result.back()[line.substr(0, eq)] = line.substr(eq + 1);
                    }
                }
                std::string log = readAll("win_child.log");
                std::size_t ends = 0;
                // A record counts as whole only with its "end" line. The number of maps alone
                // could reach n while a child is still writing, and keys would then be missing.
                for (std::size_t at = log.find("end\n"); at != std::string::npos;
                     at = log.find("end\n", at + 1))
                    ++ends;
                return result.size() >= n && ends >= n;
            },
            20s);
        return result;
    }

    fs::path previous_, dir_;
};

TEST_F(WindowsPlatform, WindowsWayStartsDetachedWithNullHandlesAndWholeArguments) {
    // Windows hands a child one command line, not a list, so each argument tests the quoting: a
    // blank, inner quotes, a backslash that could swallow a closing quote, an empty argument that
    // would vanish without quotes, and letters outside ASCII.
    const std::vector<std::string> args = {"with blank", "say \"hi\"", "C:\\trailing\\", "",
                                           "Игра Wow"};
    runDetached("win_child.exe", args);
    auto s = starts(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]["arg0"], pathText(dir_ / "win_child.exe"));
    for (std::size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(s[0]["arg" + std::to_string(i + 1)], args[i]) << i;
    // The child names the kind that GetFileType reports; the null device counts as a character
    // device, while a missing handle would read "none".
    EXPECT_EQ(s[0]["stdin"], "char") << "the null device";
    EXPECT_EQ(s[0]["stdout"], "char");
    EXPECT_EQ(s[0]["stderr"], "char");
    EXPECT_EQ(s[0]["console"], "no") << "created detached";
}

TEST_F(WindowsPlatform, ProgramPathWithBlanksAndCyrillicLetters) {
    fs::create_directories(utf8Path("Клиент с пробелом"));
    fs::copy_file("win_child.exe", utf8Path("Клиент с пробелом/Игра.exe"));
    runDetached("./Клиент с пробелом/./Игра.exe", {"update"});
    auto s = starts(1);
    ASSERT_EQ(s.size(), 1u);
    // The child must see the full path with the "./" parts gone and backslashes in place of the
    // slashes.
    EXPECT_EQ(s[0]["arg0"], pathText(dir_ / utf8Path("Клиент с пробелом\\Игра.exe")));
    EXPECT_EQ(s[0]["arg1"], "update");
}

TEST_F(WindowsPlatform, ChildOutlivesTheProcessThatStartedIt) {
    // The test starts a child that starts a second one with "--sleep 800" and ends at once. The
    // second writes its marker only after the 800 ms, when the process that started it should be
    // long gone.
    runDetached("win_child.exe", {"--spawn"});
    EXPECT_TRUE(waitFor(
        [] { return readAll("win_child.log").find("alive-after-sleep") != std::string::npos; },
        20s));
    auto s = starts(2);
    ASSERT_GE(s.size(), 2u);
    // The first child closes its log before it starts the second, so the records come in that
    // order and the sleeper is the second one.
    EXPECT_EQ(s[1]["arg1"], "--sleep");
}

TEST_F(WindowsPlatform, PlainWayWhenOsIsNotWindowsNt) {
    // The comparison minds case on Windows as well: the lower-case value gives the plain null
    // device.
    _putenv_s("OS", "windows_nt");
    EXPECT_EQ(nullDevicePath(), "/dev/null");
    _putenv_s("OS", "Windows_NT");
    EXPECT_EQ(nullDevicePath(), "NUL");
    // OS is back at "Windows_NT" here, so the file opened is "NUL".
    Result<NullFile> nul = openNullFile();
    ASSERT_TRUE(nul.ok()) << nul.error().text();
    EXPECT_EQ(nul.value().close(), Status::Ok());
}

TEST_F(WindowsPlatform, MissingProgramIsFatalWithTheSameText) {
    // The dot between "WoWClient" and "Wow" matches either kind of slash, while the escaped one
    // stands for a real dot.
    EXPECT_EXIT(runDetached("./WoWClient/Wow.exe", {}), testing::ExitedWithCode(1),
                "Executable file does not exist: .*WoWClient.Wow\\.exe");
}

// Play's start says what kept the game from starting, for the window to put in words.
TEST_F(WindowsPlatform, AFileThatIsNoProgramIsSaidSo) {
    // Unlike runDetached, startProgram returns its failure to the caller, so no child process is
    // needed to look at it.
    Status missing = startProgram("./WoWClient/Wow.exe", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::NotFound) << missing.error().text();
    fs::create_directories("WoWClient");
    // The unnamed stream closes at the end of this statement, so the file is complete and no
    // longer open when the start tries it.
    std::ofstream("WoWClient/Wow.exe", std::ios::binary) << "not a program at all";
    Status started = startProgram("./WoWClient/Wow.exe", {});
    ASSERT_FALSE(started.ok());
    // The file exists now, so the code must change from NotFound to NotAProgram: the two failures
    // have to stay apart for the caller.
    EXPECT_EQ(started.error().code(), ErrorCode::NotAProgram) << started.error().text();
    EXPECT_TRUE(started.error().text().starts_with("Failed to start process: CreateProcess "))
        << started.error().text();
}

TEST_F(WindowsPlatform, FilesWithCyrillicNamesAreWrittenReplacedAndRemoved) {
    fs::create_directories(utf8Path("Данные"));
    {
        Result<File> f = File::createTruncate(utf8Path("Данные/файл.txt"));
        ASSERT_TRUE(f.ok()) << f.error().text();
        EXPECT_EQ(f.value().writeAll("содержимое"), Status::Ok());
        EXPECT_EQ(f.value().close(), Status::Ok());
    }
    EXPECT_EQ(readAll(utf8Path("Данные/файл.txt")), "содержимое");
    std::ofstream(utf8Path("Данные/старый.exe"), std::ios::binary) << "old";
    // The old file must already be there, so that the commit replaces a file and does not merely
    // create one.
    Result<AtomicFile> replacement =
        AtomicFile::create(utf8Path("Данные/старый.exe"), {.mode = 0755, .syncToDisk = true});
    ASSERT_TRUE(replacement.ok()) << replacement.error().text();
    ASSERT_EQ(replacement.value().write("новое"), Status::Ok());
    ASSERT_EQ(replacement.value().commit(), Status::Ok());
    EXPECT_EQ(readAll(utf8Path("Данные/старый.exe")), "новое") << "replaced with MoveFileExW";
    EXPECT_EQ(removeName(utf8Path("Данные/файл.txt")), Status::Ok());
    EXPECT_FALSE(fs::exists(utf8Path("Данные/файл.txt")));
}

// Client keys deeper than the 260 characters Windows allows without its long-path setting.
TEST_F(WindowsPlatform, FilesDeeperThanTheOldPathLimitAreWrittenAndReplaced) {
    // Each round adds 29 characters to the first 9: ten rounds give 299, so an eleventh follows
    // and the relative path alone has 328.
    std::string folder = "WoWClient";
    while (folder.size() < 300) folder += "\\Interface_AddOns_Deep_Folder";
    const std::string file = folder + "\\Файл.lua";
    ASSERT_EQ(createFolders(utf8Path(folder)), Status::Ok());
    ASSERT_EQ(createFolders(utf8Path(folder)), Status::Ok()) << "an existing folder is no error";
    // The first round creates the file, the second replaces it; both the work file and the final
    // move have to cope with the long path.
    for (const char* content : {"first", "second, replacing it"}) {
        Result<AtomicFile> out = AtomicFile::create(utf8Path(file));
        ASSERT_TRUE(out.ok()) << out.error().text();
        ASSERT_EQ(out.value().write(content), Status::Ok());
        ASSERT_EQ(out.value().commit(), Status::Ok());
    }
    Result<File> in = File::openRegular(utf8Path(file));
    ASSERT_TRUE(in.ok()) << in.error().text();
    char buffer[64] = {};
    Result<std::size_t> n = in.value().read(buffer, sizeof buffer);
    ASSERT_TRUE(n.ok());
    // The string is built from the count that was read, since read is not asked to end the text
    // with a NUL.
    EXPECT_EQ(std::string(buffer, n.value()), "second, replacing it");
    EXPECT_EQ(in.value().close(), Status::Ok());  // Windows removes no open file
    Result<FileInfo> info = fileInfo(utf8Path(file));
    ASSERT_TRUE(info.ok()) << info.error().text();
    EXPECT_TRUE(info.value().regular);
    // One call on the top folder has to take the whole nested tree with it, file included.
    EXPECT_EQ(removeName(utf8Path("WoWClient")), Status::Ok());
    EXPECT_FALSE(nameInfo(utf8Path("WoWClient")).ok());
}

TEST_F(WindowsPlatform, ReadOnlyFilesStayAndFilesKeepTheirIdentityUntilReplaced) {
    std::ofstream(utf8Path("Config.wtf"), std::ios::binary) << "the player's settings";
    // The read-only attribute does here what mode 0444 does elsewhere, and the error text must be
    // the same as there.
    ASSERT_TRUE(SetFileAttributesW(L"Config.wtf", FILE_ATTRIBUTE_READONLY));
    Result<AtomicFile> refused = AtomicFile::create("Config.wtf");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "open Config.wtf: Permission denied");
    // The attribute has to go before the second half, which replaces the very same file.
    ASSERT_TRUE(SetFileAttributesW(L"Config.wtf", FILE_ATTRIBUTE_NORMAL));

    Result<FileInfo> before = fileInfo("Config.wtf");
    ASSERT_TRUE(before.ok()) << before.error().text();
    EXPECT_TRUE(before.value().regular);
    // The text written above has 21 bytes, and binary mode adds none.
    EXPECT_EQ(before.value().size, 21u);
    EXPECT_EQ(fileInfo("Config.wtf").value(), before.value()) << "the same facts when unchanged";
    Result<AtomicFile> replacing = AtomicFile::create("Config.wtf");
    ASSERT_TRUE(replacing.ok()) << replacing.error().text();
    EXPECT_EQ(replacing.value().write("new"), Status::Ok());
    EXPECT_EQ(replacing.value().commit(), Status::Ok());
    EXPECT_EQ(readAll("Config.wtf"), "new");
    // A replacement is another file moved onto the name, so its index differs. That tells the two
    // apart even where size and time would agree.
    EXPECT_NE(fileInfo("Config.wtf").value().inode, before.value().inode) << "a new file index";
}

// The folder's own listing gives each entry the facts an open of it gives (the digest
// cache compares them), but for its count of names; in a folder past the old path limit
// and with Cyrillic names too.
TEST_F(WindowsPlatform, AFolderReadGivesTheFactsAnOpenGives) {
    std::string folder = "WoWClient";
    while (folder.size() < 300) folder += "\\Interface_AddOns_Deep_Folder";
    ASSERT_EQ(createFolders(utf8Path(folder + "\\Подпапка")), Status::Ok());
    std::ofstream(utf8Path(folder + "\\Файл.lua"), std::ios::binary) << "print(1)";
    Result<std::vector<FolderEntry>> entries = readFolder(utf8Path(folder));
    ASSERT_TRUE(entries.ok()) << entries.error().text();
    // Only the subfolder and the file: "." and ".." must not appear here either.
    ASSERT_EQ(entries.value().size(), 2u);
    for (const FolderEntry& e : entries.value()) {
        Result<FileInfo> opened = nameInfo(utf8Path(folder + "\\" + e.name));
        ASSERT_TRUE(opened.ok()) << e.name;
        FileInfo expected = opened.value();
        // Cleared in the expected facts, so that the comparison covers all the others.
        expected.links = 0;  // not in the listing
        EXPECT_EQ(e.info, expected) << e.name;
        EXPECT_EQ(e.folder, e.name == "Подпапка") << e.name;
    }
    EXPECT_FALSE(readFolder(utf8Path("missing")).ok());
}

TEST_F(WindowsPlatform, OnlyRegularFilesAreOpenedForHashingAndLocksExclude) {
    fs::create_directory("folder");
    // "NUL" names the device from within any folder, so no file has to be made for it.
    for (const char* path : {"folder", "NUL"}) {
        Result<File> f = File::openRegular(path);
        ASSERT_FALSE(f.ok()) << path;
    }
    std::ofstream("part.bin", std::ios::binary) << "partial";
    // Two separate opens of one file play two launchers within a single process. This works
    // because the lock belongs to the open file and not to the process: the second attempt must be
    // refused while the first File still lives.
    Result<File> first = File::openOrCreate("part.bin");
    Result<File> second = File::openOrCreate("part.bin");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_TRUE(first.value().tryLock());
    EXPECT_FALSE(second.value().tryLock()) << "another launcher writing the same partial file";
}

// Needs neither a folder nor a child, so it does without the fixture.
TEST(WindowsScreen, GetSystemMetricsGivesTheScreenSize) {
    std::optional<PixelSize> size = systemScreenPixels();
    ASSERT_TRUE(size);
    EXPECT_GT(size->width, 0);
    EXPECT_GT(size->height, 0);
}

}  // namespace
}  // namespace launcher
