// File operations on Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_calls.h"
#include "platform/long_path.h"
#include "platform/utf8_path.h"
#include "platform/windows_error.h"

namespace launcher {

namespace fs = std::filesystem;

namespace file_calls {

// Of the POSIX mode only the owner's write bit (0200) counts: 0644 gives a writable file, 0444 a
// read-only one, and it matters only when the flags create the file. _O_BINARY keeps the C runtime
// from translating line ends, which would change sizes and digests; _O_NOINHERIT keeps child
// processes from inheriting the descriptor.
int open(const fs::path& path, int flags, unsigned mode) {
    int pmode = _S_IREAD | ((mode & 0200) ? _S_IWRITE : 0);
    return _wopen(systemPath(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, pmode);
}
// _read takes an unsigned count but returns an int, so one call is capped at 1 GiB. A request for
// 3 GiB therefore comes back with at most 1 GiB, and the caller has to go on from the returned
// count.
long read(int fd, void* buffer, std::size_t size) {
    return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
// Capped like read: a larger buffer is written only in part, and the return value says how much.
long write(int fd, const void* buffer, std::size_t size) {
    return _write(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
int close(int fd) {
    return _close(fd);
}
// _wopen has no non-blocking flag, so this adds nothing to the flags it is combined with.
const int kNonBlocking = 0;
// _wopen shares read and write access, not delete: the file cannot be renamed while open.
const bool kRenamableWhileOpen = false;

}  // namespace file_calls

namespace {

// The handle is borrowed: it still belongs to the descriptor, so it must not go to CloseHandle.
HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

std::int64_t unixNanoseconds(std::int64_t ticks) {
    // FILETIME counts 100 ns steps since 1601.
    constexpr std::int64_t kFrom1601 = 116444736000000000LL;
    // One second after the start of 1970 is 10,000,000 ticks past the constant, which times 100
    // gives 1,000,000,000 ns.
    return (ticks - kFrom1601) * 100;
}

// The high half is widened before the shift, or its bits would be lost; the low half is unsigned,
// so it cannot spread a sign bit over the high one.
std::int64_t ticksOf(FILETIME t) {
    return (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Reads everything from the open handle, so the facts belong to the object that was opened even if
// its name has since been given to another. The path only words the error.
Result<FileInfo> infoOfHandle(HANDLE h, const fs::path& path) {
    BY_HANDLE_FILE_INFORMATION i{};
    if (!GetFileInformationByHandle(h, &i)) return windowsError("stat " + pathText(path));
    FileInfo info;
    info.size = (static_cast<std::uint64_t>(i.nFileSizeHigh) << 32) | i.nFileSizeLow;
    info.modifiedNs = unixNanoseconds(ticksOf(i.ftLastWriteTime));
    // The change time is not in the classic record; SetFileTime cannot set it back.
    FILE_BASIC_INFO basic{};
    // Failure here is tolerated: changedNs then keeps its default and the other facts are still
    // returned.
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        info.changedNs = unixNanoseconds(basic.ChangeTime.QuadPart);
    info.device = i.dwVolumeSerialNumber;
    // The index identifies a file only within its volume, so two files are the same when both
    // device and inode agree.
    info.inode = (static_cast<std::uint64_t>(i.nFileIndexHigh) << 32) | i.nFileIndexLow;
    info.links = i.nNumberOfLinks;
    constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    // The disk test rules out pipes and devices such as NUL. The reparse attribute shows up only
    // if the handle was opened on the link itself; one that followed the link describes its
    // target.
    info.regular = GetFileType(h) == FILE_TYPE_DISK && !(i.dwFileAttributes & kNotPlain);
    return info;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle on the name itself (a reparse point is not followed), for its facts.
Result<FileInfo> infoOfName(const fs::path& path, DWORD flags) {
    // Whether a link is followed depends on `flags`: with 0 the handle is on the target, with
    // FILE_FLAG_OPEN_REPARSE_POINT on the link. FILE_FLAG_BACKUP_SEMANTICS is what lets
    // CreateFileW open a folder at all, and asking for attributes alone with full sharing avoids
    // conflicts with programs using the file.
    HANDLE h = CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return windowsError("stat " + pathText(path));
    Result<FileInfo> info = infoOfHandle(h, path);
    CloseHandle(h);
    return info;
}

Error notSoleName(const fs::path& path) {
    return Error(ErrorCode::Unsafe, "open " + pathText(path) + ": not a regular file of one name");
}

}  // namespace

// Checks twice. The look at the name refuses a link, a folder or a file with several names before
// anything is opened for writing; the look at the handle repeats it, because the name may have
// changed in between. A file with a second hard link is refused since writing here would change it
// under the other name too.
Result<File> File::openOrCreateSoleName(const fs::path& path) {
    // A failed lookup is no refusal: the file may simply not exist yet, and OPEN_ALWAYS then
    // creates it.
    Result<FileInfo> before = nameInfo(path);
    if (before.ok() && !(before.value().regular && before.value().links == 1))
        return notSoleName(path);
    // Shares delete access so that the download can rename it while it holds its lock.
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return windowsError("open " + pathText(path));
    Result<FileInfo> info = infoOfHandle(h, path);
    if (!info.ok() || !info.value().regular || info.value().links != 1) {
        CloseHandle(h);
        if (!info.ok()) return info.error();
        return notSoleName(path);
    }
    // On success the descriptor takes over the handle, and closing the descriptor closes both. On
    // failure the handle is still ours, hence the CloseHandle below.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return Error::fromErrno("open " + pathText(path), errno);
    }
    return File(fd, path, true);
}

// Leaves the position at the end, so the result is both the file's size and the place where the
// next write goes.
Result<std::uint64_t> File::seekToEnd() {
    __int64 end = _lseeki64(fd_, 0, SEEK_END);
    if (end < 0) return Error::fromErrno("seek " + pathText(path_), errno);
    return static_cast<std::uint64_t>(end);
}

Status File::seekTo(std::uint64_t offset) {
    if (_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0)
        return Error::fromErrno("seek " + pathText(path_), errno);
    return Status::Ok();
}

// Sets the length and then moves the position there, so that the next write continues at the cut:
// a 10-byte file truncated to 4 takes its next byte at offset 4. A file of the right length is not
// resized, and a shorter one is extended with zeros by _chsize_s.
Status File::truncateTo(std::uint64_t length) {
    auto at = static_cast<__int64>(length);
    if (_filelengthi64(fd_) != at && _chsize_s(fd_, at) != 0)
        return Error::fromErrno("truncate " + pathText(path_), errno);
    if (_lseeki64(fd_, at, SEEK_SET) != at)
        return Error::fromErrno("truncate " + pathText(path_), errno);
    return Status::Ok();
}

// Goes by the name, not the descriptor, so the file must still be at path_. Only the owner's write
// bit has an effect: without it the file becomes read-only.
Status File::setMode(unsigned mode) {
    if (_wchmod(systemPath(path_).c_str(), (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD) != 0)
        return Error::fromErrno("chmod " + pathText(path_), errno);
    return Status::Ok();
}

Status File::syncToDisk() {
    if (_commit(fd_) != 0) return Error::fromErrno("sync " + pathText(path_), errno);
    return Status::Ok();
}

Result<FileInfo> File::info() const {
    return infoOfHandle(handleOf(fd_), path_);
}

// Returns at once instead of waiting. False means that the lock was not obtained for whatever
// reason, not only that another handle holds it. The lock goes when the file is closed.
bool File::tryLock() {
    // One byte far past any data: Windows locks are mandatory, and a lock on the data
    // would keep this process's own second handle (the digest reads the file back) out.
    OVERLAPPED at{};
    at.Offset = MAXDWORD;
    at.OffsetHigh = 0x7FFFFFFF;
    return LockFileEx(handleOf(fd_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at) != 0;
}

// Follows links: the facts are those of the file or folder finally reached.
Result<FileInfo> fileInfo(const fs::path& path) {
    return infoOfName(path, 0);
}

// Describes a link or junction itself, which therefore comes back as not regular.
Result<FileInfo> nameInfo(const fs::path& path) {
    return infoOfName(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

namespace {

// Builds the same facts as infoOfHandle from a directory record, without opening the file. The
// record carries no link count, so info.links keeps its default and must not be relied on here.
FolderEntry entryOf(const FILE_ID_BOTH_DIR_INFO& e, DWORD volume) {
    FolderEntry entry;
    // FileNameLength counts bytes and the name has no terminator: 6 bytes are 3 characters.
    entry.name = narrow(std::wstring_view(e.FileName, e.FileNameLength / sizeof(wchar_t)));
    entry.info.size = static_cast<std::uint64_t>(e.EndOfFile.QuadPart);
    entry.info.modifiedNs = unixNanoseconds(e.LastWriteTime.QuadPart);
    entry.info.changedNs = unixNanoseconds(e.ChangeTime.QuadPart);
    entry.info.device = volume;
    entry.info.inode = static_cast<std::uint64_t>(e.FileId.QuadPart);
    constexpr DWORD kNotPlain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    entry.info.regular = !(e.FileAttributes & kNotPlain);
    // A junction or folder link is neither `regular` nor `folder`, so a walk that descends by this
    // field does not leave the tree through one.
    entry.folder = (e.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                   !(e.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    return entry;
}

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};

}  // namespace

Result<std::vector<FolderEntry>> readFolder(const fs::path& folder) {
    std::unique_ptr<void, HandleCloser> h(CreateFileW(
        systemPath(folder).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // unique_ptr takes only null for empty, and INVALID_HANDLE_VALUE is not null; without the
    // release the closer would be run on it.
    if (h.get() == INVALID_HANDLE_VALUE) {
        (void)h.release();
        return windowsError("open " + pathText(folder));
    }
    BY_HANDLE_FILE_INFORMATION own{};
    if (!GetFileInformationByHandle(h.get(), &own)) return windowsError("stat " + pathText(folder));
    std::vector<FolderEntry> entries;
    // 64 KiB at a time, aligned as the records are.
    std::vector<LONGLONG> buffer(8192);
    // The first call restarts the listing and later ones continue it. Without the switch after the
    // first batch, every call would return that batch again and the loop would not end.
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(h.get(), kind, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
            // The only successful way out. Any other error drops the entries gathered so far, so a
            // caller never takes a partial listing for the whole folder.
            if (GetLastError() == ERROR_NO_MORE_FILES) return entries;
            return windowsError("read " + pathText(folder));
        }
        kind = FileIdBothDirectoryInfo;
        const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto& e = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            std::wstring_view name(e.FileName, e.FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                entries.push_back(entryOf(e, own.dwVolumeSerialNumber));
            // NextEntryOffset is in bytes from the start of this record, and 0 marks the last one
            // in the buffer, not in the folder.
            if (e.NextEntryOffset == 0) break;
            at += e.NextEntryOffset;
        }
    }
}

namespace {

// Removes what `path` (extended-length) names: a link or junction itself, never what it
// leads to; a folder with everything in it. By hand: std::filesystem does not walk
// extended-length paths.
bool removeTree(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // A name that is already gone counts as removed.
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path.c_str()) != 0;
    // Only a real folder is emptied first. A junction skips this and goes straight to
    // RemoveDirectoryW, which removes the link and leaves its target's contents alone.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring_view name = entry.cFileName;
                // In a do-while, `continue` still evaluates the condition, so the search moves on
                // to the next entry.
                if (name == L"." || name == L"..") continue;
                if (!removeTree(path + L"\\" + entry.cFileName)) {
                    // FindClose may overwrite the error code, which removeName reports, so it is
                    // kept across the call.
                    DWORD code = GetLastError();
                    FindClose(find);
                    SetLastError(code);
                    return false;
                }
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
    }
    // Also catches an incomplete listing: if anything is left inside, this fails and the failure
    // is reported.
    return RemoveDirectoryW(path.c_str()) != 0;
}

}  // namespace

Status removeName(const fs::path& name) {
    if (!removeTree(systemPath(name).wstring())) return windowsError("remove " + pathText(name));
    return Status::Ok();
}

// Success carries no mode here; the optional is empty on each such path. The errors are for
// targets that cannot be replaced: a real folder, or a read-only plain file. A link to a folder
// passes, as does a target whose attributes cannot be read, such as a missing one.
Result<std::optional<unsigned>> replaceableMode(const fs::path& target) {
    DWORD attributes = GetFileAttributesW(systemPath(target).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::optional<unsigned>();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return Error::fromErrno("open " + pathText(target), EISDIR);
    constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    // Replacing a read-only file typically fails with ERROR_ACCESS_DENIED, which replaceFile
    // reports as Busy; caught here, it is not mistaken for something that passes with time.
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & kNotPlain))
        return Error::fromErrno("open " + pathText(target), EACCES);
    return std::optional<unsigned>();
}

Status replaceFile(const fs::path& from, const fs::path& to) {
    if (MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Status::Ok();
    // Another program (the game, a scanner) holds the target open without sharing delete
    // access: a matter of time.
    DWORD code = GetLastError();
    Error err = windowsError("rename " + pathText(from) + " " + pathText(to));
    bool busy = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                code == ERROR_ACCESS_DENIED;
    return busy ? Error(ErrorCode::Busy, err.text()) : err;
}

namespace {

// One folder; true when it is there afterwards. Leaves GetLastError() as CreateDirectoryW
// set it.
bool makeFolder(const std::wstring& path) {
    // An existing folder counts as success, but a file of that name does not. The attribute query
    // may set its own error, so the code from CreateDirectoryW is put back for createFolders to
    // test.
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    DWORD code = GetLastError();
    DWORD attributes = GetFileAttributesW(path.c_str());
    SetLastError(code);
    return code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Tries the deepest folder first and climbs only when its parent is missing. For "a/b/c" where
// only "a" exists, "c" fails, the call for "a/b" creates "b", and "c" is tried again. The
// recursion ends at a path with no parent or one that is its own parent.
Status createFolders(const fs::path& folder) {
    // By hand: std::filesystem does not walk extended-length paths.
    std::wstring path = systemPath(folder).wstring();
    while (path.size() > 1 && path.back() == L'\\') path.pop_back();
    if (makeFolder(path)) return Status::Ok();
    if (GetLastError() == ERROR_PATH_NOT_FOUND && folder.has_parent_path() &&
        folder.parent_path() != folder) {
        if (Status err = createFolders(folder.parent_path()); !err.ok()) return err;
        if (makeFolder(path)) return Status::Ok();
    }
    return windowsError("mkdir " + pathText(folder));
}

void discardUnusedWorkFile(const fs::path& path) {
    // Opening it shared for reading alone fails while any other handle may write or
    // delete it (a launcher still working on it); otherwise it goes when closed.
    HANDLE h =
        CreateFileW(systemPath(path).c_str(), DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // Closing is what deletes the file. A failed open is ignored, and the file stays.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

Result<std::uint64_t> freeSpace(const fs::path& path) {
    // The folder in its extended form with a closing separator, as GetDiskFreeSpaceExW
    // takes it; std::filesystem::space fails on such a path (ERROR_INVALID_NAME).
    std::wstring folder = systemPath(path).wstring();
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        return windowsError("free space " + pathText(path));
    // The space available to the calling user, which a quota can make smaller than the volume's
    // free space.
    return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace launcher
