// File operations on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/file.h"
#include "platform/file_calls.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

namespace file_calls {

int open(const fs::path& path, int flags, unsigned mode) {
    // Set in the open itself, so that a child started by another thread at that moment cannot
    // inherit the descriptor.
    return ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
}
long read(int fd, void* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}
long write(int fd, const void* buffer, std::size_t size) {
    return ::write(fd, buffer, size);
}
int close(int fd) {
    return ::close(fd);
}
// A FIFO opened for reading would wait for a writer.
const int kNonBlocking = O_NONBLOCK;
const bool kRenamableWhileOpen = true;

}  // namespace file_calls

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
    // 1 s and 500,000,000 ns give 1,500,000,000.
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileInfo infoOfStat(const struct stat& st) {
    FileInfo info;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modifiedNs = nanoseconds(st.st_mtim);
    info.changedNs = nanoseconds(st.st_ctim);
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    info.links = static_cast<std::uint32_t>(st.st_nlink);
    info.regular = S_ISREG(st.st_mode);
    return info;
}

bool soleRegular(const struct stat& st) {
    // A second hard link makes the count 2. A file whose name was removed after opening has 0 and
    // fails as well.
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

Error notSoleName(const fs::path& path) {
    return Error(ErrorCode::Unsafe, "open " + pathText(path) + ": not a regular file of one name");
}

}  // namespace

Result<File> File::openOrCreateSoleName(const fs::path& path) {
    // Looked at before opening: opening a device or a FIFO can have effects of its own.
    struct stat st {};
    // When lstat fails, the open below decides: it creates a missing file or reports the error.
    if (::lstat(path.c_str(), &st) == 0 && !soleRegular(st)) return notSoleName(path);
    // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps a FIFO from
    // blocking. There is no O_TRUNC, so a file refused afterwards keeps its content.
    Result<File> file = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (!file.ok()) {
        // ELOOP comes from a link, EISDIR from a folder, ENXIO from a socket or a device that is
        // not there.
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return notSoleName(path);
        return file;
    }
    // The name may have changed hands between the look and the open.
    if (::fstat(file.value().fd_, &st) != 0)
        return Error::fromErrno("stat " + pathText(path), errno);
    // fstat describes the file actually opened, so this answer holds whatever happens to the name
    // now.
    if (!soleRegular(st)) return notSoleName(path);
    return file;
}

Result<std::uint64_t> File::seekToEnd() {
    off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return Error::fromErrno("seek " + pathText(path_), errno);
    return static_cast<std::uint64_t>(end);
}

Status File::seekTo(std::uint64_t offset) {
    // An offset past the end is accepted; a later write there leaves a gap that reads as zeros.
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        return Error::fromErrno("seek " + pathText(path_), errno);
    return Status::Ok();
}

Status File::truncateTo(std::uint64_t length) {
    struct stat st {};
    auto at = static_cast<off_t>(length);
    // The calls stop at the first failure, so errno belongs to that one. A length beyond the end
    // would extend the file with zeros.
    if (::fstat(fd_, &st) != 0 || (st.st_size != at && ::ftruncate(fd_, at) != 0))
        return Error::fromErrno("truncate " + pathText(path_), errno);
    // ftruncate does not move the position. After cutting 100 bytes to 40 it could still be at
    // 100, and the next write would leave a gap.
    if (::lseek(fd_, at, SEEK_SET) != at)
        return Error::fromErrno("truncate " + pathText(path_), errno);
    return Status::Ok();
}

Status File::setMode(unsigned mode) {
    // Unlike the mode given to open, this one is not reduced by the umask.
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0)
        return Error::fromErrno("chmod " + pathText(path_), errno);
    return Status::Ok();
}

Status File::syncToDisk() {
    if (::fsync(fd_) != 0) return Error::fromErrno("sync " + pathText(path_), errno);
    return Status::Ok();
}

Result<FileInfo> File::info() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Error::fromErrno("stat " + pathText(path_), errno);
    return infoOfStat(st);
}

bool File::tryLock() {
    // flock ties the lock to this opening of the file, so a second open in the same process is
    // refused too. LOCK_NB returns at once instead of waiting.
    return ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

Result<FileInfo> fileInfo(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Error::fromErrno("stat " + pathText(path), errno);
    return infoOfStat(st);
}

Result<FileInfo> nameInfo(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Error::fromErrno("stat " + pathText(path), errno);
    return infoOfStat(st);
}

Result<std::vector<FolderEntry>> readFolder(const fs::path& folder) {
    // Fails when the last part of the path is a link or anything but a folder.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Error::fromErrno("open " + pathText(folder), errno);
    // From here on the stream owns fd, and closedir closes it; fd stays usable for fstatat below.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
    if (!dir) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(fd);
        return Error::fromErrno("open " + pathText(folder), err);
    }
    std::vector<FolderEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared each time round because the calls below may have set it.
        errno = 0;
        const dirent* d = ::readdir(dir.get());
        if (d == nullptr) {
            if (errno != 0) return Error::fromErrno("read " + pathText(folder), errno);
            return entries;
        }
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Looked up relative to the open folder, so renaming that folder during the listing does
        // not matter.
        if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone since the listing
            return Error::fromErrno("stat " + pathText(folder / name), errno);
        }
        entries.push_back({std::string(name), infoOfStat(st), S_ISDIR(st.st_mode)});
    }
}

Status removeName(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);  // removes a link itself, never what it leads to
    if (ec) return Error::fromCode("remove " + pathText(path), ec);
    return Status::Ok();
}

Result<std::optional<unsigned>> replaceableMode(const fs::path& target) {
    // A link is replaced itself, never written through: its target's mode is not ours.
    struct stat st {};
    // An empty optional tells the caller that there is no mode to keep.
    if (::lstat(target.c_str(), &st) != 0) return std::optional<unsigned>();
    if (S_ISDIR(st.st_mode)) return Error::fromErrno("open " + pathText(target), EISDIR);
    if (!S_ISREG(st.st_mode)) return std::optional<unsigned>();
    // Looks at the owner's write bit rather than trying access, so a read-only file is refused
    // even for root, who could write to it.
    if (!(st.st_mode & S_IWUSR)) return Error::fromErrno("open " + pathText(target), EACCES);
    // Drops the file type but keeps the set-id and sticky bits: 0100644 becomes 0644.
    return std::optional<unsigned>(st.st_mode & 07777);
}

Status replaceFile(const fs::path& from, const fs::path& to) {
    // rename swaps the name in one step, so others see the old file or the new one. Both paths
    // must be on the same file system, as they are for a work file beside its target.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Error::fromErrno("rename " + pathText(from) + " " + pathText(to), errno);
    return Status::Ok();
}

Status createFolders(const fs::path& folder) {
    std::error_code ec;
    // Its return value, false for a folder that exists, is not needed; ec alone tells of failure.
    fs::create_directories(folder, ec);
    if (ec) return Error::fromCode("mkdir " + pathText(folder), ec);
    return Status::Ok();
}

void discardUnusedWorkFile(const fs::path& path) {
    Result<File> file = File::openRead(path);
    // A lock held elsewhere means the file is in use, as createTempBeside locks its files. The
    // lock taken here is held until after the removal, because file is closed on return.
    if (!file.ok() || !file.value().tryLock()) return;
    discardFile(path);
}

Result<std::uint64_t> freeSpace(const fs::path& path) {
    std::error_code ec;
    fs::space_info space = fs::space(path, ec);
    if (ec) return Error::fromCode("free space " + pathText(path), ec);
    // available, unlike free, leaves out the blocks reserved for privileged users.
    return static_cast<std::uint64_t>(space.available);
}

}  // namespace launcher
