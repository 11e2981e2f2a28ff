#pragma once

// Files and folders through one small interface over POSIX and Windows: open handles,
// their facts, locks, reads of whole folders without opening their files.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace launcher {

// What identifies a file's content without reading it: a file changed by anyone changes
// its change time (which, unlike the modification time, no program can set back) or,
// when replaced, its identity.
struct FileInfo {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // nanoseconds since 1970 (Windows: 100 ns steps)
    std::int64_t changedNs = 0;   // status change time (POSIX ctime, Windows ChangeTime)
    std::uint64_t device = 0;     // device, or volume serial number
    std::uint64_t inode = 0;      // inode, or file index
    std::uint32_t links = 0;      // names the file has (hard links)
    bool regular = false;         // a plain file (not a link, device, FIFO or folder)

    bool operator==(const FileInfo&) const = default;
};

// An open file, closed when it goes out of scope. Call close() to learn whether closing
// worked; the destructor closes silently.
class File {
public:
    // Read only.
    static Result<File> openRead(const std::filesystem::path& path);
    // Read only, and only a regular file: FIFOs, devices and folders are refused (Unsafe)
    // without blocking, whatever link leads to them.
    static Result<File> openRegular(const std::filesystem::path& path);
    // Read and write; created with mode 0666 or cut to length 0.
    static Result<File> createTruncate(const std::filesystem::path& path);
    // Read and write; created with `mode`, failing when the name exists.
    static Result<File> createExclusive(const std::filesystem::path& path, unsigned mode = 0666);
    // Read and write; created with mode 0666 when missing, kept as it is otherwise.
    static Result<File> openOrCreate(const std::filesystem::path& path);
    // Like openOrCreate, for a name that someone else may have planted: a link is never
    // followed, and anything but a regular file with one name (a link, a hard link to a
    // file elsewhere, a FIFO, a folder, a device) is refused (Unsafe) without being opened
    // or changed. On Windows the file may be renamed while it is open.
    static Result<File> openOrCreateSoleName(const std::filesystem::path& path);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Bytes read, 0 at the end of the file.
    Result<std::size_t> read(void* buffer, std::size_t size);
    // Reads exactly `size` bytes, going on after short reads; EIO when the file ends first.
    Status readExactly(void* buffer, std::size_t size);
    // Writes every byte at the current position, going on after partial writes.
    Status writeAll(std::string_view bytes);
    // Moves to the end of the file; its size.
    Result<std::uint64_t> seekToEnd();
    // Moves to `offset` from the file's start.
    Status seekTo(std::uint64_t offset);
    // Cuts the file to its first `length` bytes and moves to its new end. A file of that
    // length already is not truncated: ext4 writes a truncated file to the disk when it is
    // closed, which small downloads would pay for every time.
    Status truncateTo(std::uint64_t length);
    // The file's mode bits, where the file system keeps them; on Windows a mode without
    // the owner's write bit sets the read-only flag, any other clears it.
    Status setMode(unsigned mode);
    // Waits until the written bytes are on the disk.
    Status syncToDisk();
    Result<FileInfo> info() const;
    // Takes an exclusive lock on the whole file without waiting; false when another open
    // file (in this or another process) holds one. Held until the file is closed.
    bool tryLock();
    Status close();

    const std::filesystem::path& path() const { return path_; }
    // Whether the file can be renamed while this stays open (and its lock held): always
    // on POSIX, on Windows only when it was opened sharing delete access.
    bool renamableWhileOpen() const { return renamable_; }

private:
    File(int fd, std::filesystem::path path, bool renamable)
        : fd_(fd), path_(std::move(path)), renamable_(renamable) {}
    static Result<File> open(const std::filesystem::path& path, int flags, unsigned mode);

    int fd_ = -1;
    std::filesystem::path path_;
    bool renamable_ = false;
};

// The facts of the file at `path` (links followed); NotFound when it is missing.
Result<FileInfo> fileInfo(const std::filesystem::path& path);

// The facts of the name `path` itself: a link (or Windows reparse point) is described,
// not followed, and is not regular. NotFound when nothing has the name.
Result<FileInfo> nameInfo(const std::filesystem::path& path);

// One entry of a folder with the facts that reading the folder gives, no entry opened.
struct FolderEntry {
    std::string name;     // UTF-8
    FileInfo info;        // as nameInfo() gives them, except `links` on Windows (0: unknown)
    bool folder = false;  // a folder itself, not a link or junction to one
};

// The entries of `folder` (not "." and ".."), links and reparse points described, not
// followed. POSIX: one lstat per entry. Windows: the folder's own listing, which carries
// each entry's size, times and file id (FileIdBothDirectoryInfo), so a large client costs
// one read per folder instead of an open per file.
Result<std::vector<FolderEntry>> readFolder(const std::filesystem::path& folder);

// Removes whatever has the name `path` (a file, a link, a FIFO, a folder with everything
// in it) without following a link. Nothing there is no error.
Status removeName(const std::filesystem::path& path);

// The name of a work file beside `target`: "." + the target's name + "." + tag + ".part",
// the name part shortened (at a character boundary) so the whole stays within the 255
// bytes that file systems allow for one name.
std::filesystem::path workFileBeside(const std::filesystem::path& target, std::string_view tag);

// True for names that workFileBeside makes with a tag of `tagLength` hexadecimal digits.
bool isWorkFileName(std::string_view name, std::size_t tagLength);

// The length of the random tag of createTempBeside's files.
inline constexpr std::size_t kTempTagLength = 12;

// A work file beside `target` with a random tag, created exclusively so it never
// clobbers anything, and locked while it is open; it is removed again unless it replaces
// the target.
Result<File> createTempBeside(const std::filesystem::path& target, unsigned mode = 0666);

// The permission bits that a file replacing `target` must keep: none when `target` does
// not exist. Fails (Permission denied) when the target is read-only, which the player may
// have made it on purpose, so it is not replaced, and (Is a directory) when it is a folder.
Result<std::optional<unsigned>> replaceableMode(const std::filesystem::path& target);

// Puts `from` in the place of `to` with one rename (replacing `to`, never writing through
// a link that `to` may be).
Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole content of a small file (settings, certificates, lists), at most `limit` bytes
// (TooLarge beyond).
Result<std::string> readSmallFile(const std::filesystem::path& path,
                                  std::size_t limit = std::size_t{16} * 1024 * 1024);

// Creates `folder` and every missing folder above it; one that exists is no error.
Status createFolders(const std::filesystem::path& folder);

// The bytes free to this user on the disk that holds `path`.
Result<std::uint64_t> freeSpace(const std::filesystem::path& path);

// Whether a file can be made in `folder` now (one is made and removed again): what the
// permission bits alone cannot tell (a read-only disk, an access list, a folder that
// Windows protects).
bool folderWritable(const std::filesystem::path& folder);

// Removes a file, ignoring any failure (used to clean up work files).
void discardFile(const std::filesystem::path& path);

// Removes a work file left behind, unless another process has it open (and locked) now.
void discardUnusedWorkFile(const std::filesystem::path& path);

}  // namespace launcher
