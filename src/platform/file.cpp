#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

#include "platform/utf8_path.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/windows_error.h"
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace launcher {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
int sysOpen(const fs::path& p, int flags, unsigned mode) {
    int pmode = _S_IREAD | ((mode & 0200) ? _S_IWRITE : 0);
    return _wopen(p.c_str(), flags | _O_BINARY | _O_NOINHERIT, pmode);
}
long sysRead(int fd, void* buf, std::size_t n) {
    return _read(fd, buf, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
long sysWrite(int fd, const void* buf, std::size_t n) {
    return _write(fd, buf, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
int sysClose(int fd) {
    return _close(fd);
}
constexpr int kNonBlocking = 0;
HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}
#else
int sysOpen(const fs::path& p, int flags, unsigned mode) {
    return ::open(p.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
}
long sysRead(int fd, void* buf, std::size_t n) {
    return ::read(fd, buf, n);
}
long sysWrite(int fd, const void* buf, std::size_t n) {
    return ::write(fd, buf, n);
}
int sysClose(int fd) {
    return ::close(fd);
}
// A FIFO opened for reading would wait for a writer.
constexpr int kNonBlocking = O_NONBLOCK;
#endif

}  // namespace

Result<File> File::open(const fs::path& path, int flags, unsigned mode) {
    int fd = sysOpen(path, flags, mode);
    if (fd < 0) return Error::fromErrno("open " + pathText(path), errno);
    return File(fd, path);
}

Result<File> File::openRead(const fs::path& path) {
    return open(path, O_RDONLY, 0);
}

Result<File> File::openRegular(const fs::path& path) {
    Result<File> file = open(path, O_RDONLY | kNonBlocking, 0);
    if (!file.ok()) return file;
    Result<FileInfo> info = file.value().info();
    if (!info.ok()) return info.error();
    if (!info.value().regular)
        return Error(ErrorCode::Unsafe, "open " + pathText(path) + ": not a regular file");
    return file;
}

Result<File> File::createTruncate(const fs::path& path) {
    return open(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
}

Result<File> File::createExclusive(const fs::path& path, unsigned mode) {
    return open(path, O_RDWR | O_CREAT | O_EXCL, mode);
}

Result<File> File::openOrCreate(const fs::path& path) {
    return open(path, O_RDWR | O_CREAT, 0666);
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    close();
}

Result<std::size_t> File::read(void* buffer, std::size_t size) {
    for (;;) {
        long n = sysRead(fd_, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return Error::fromErrno("read " + pathText(path_), errno);
    }
}

Status File::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        long n = sysWrite(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Error::fromErrno("write " + pathText(path_), n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

Status File::close() {
    if (fd_ < 0) return std::nullopt;
    int fd = fd_;
    fd_ = -1;
    if (sysClose(fd) != 0) return Error::fromErrno("close " + pathText(path_), errno);
    return std::nullopt;
}

#ifdef _WIN32

Result<std::uint64_t> File::seekToEnd() {
    __int64 end = _lseeki64(fd_, 0, SEEK_END);
    if (end < 0) return Error::fromErrno("seek " + pathText(path_), errno);
    return static_cast<std::uint64_t>(end);
}

Status File::truncateToZero() {
    if (_filelengthi64(fd_) != 0 && _chsize_s(fd_, 0) != 0)
        return Error::fromErrno("truncate " + pathText(path_), errno);
    if (_lseeki64(fd_, 0, SEEK_SET) != 0)
        return Error::fromErrno("truncate " + pathText(path_), errno);
    return std::nullopt;
}

Status File::setMode(unsigned mode) {
    if (_wchmod(path_.c_str(), (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD) != 0)
        return Error::fromErrno("chmod " + pathText(path_), errno);
    return std::nullopt;
}

Status File::syncToDisk() {
    if (_commit(fd_) != 0) return Error::fromErrno("sync " + pathText(path_), errno);
    return std::nullopt;
}

namespace {

std::int64_t unixNanoseconds(FILETIME t) {
    // FILETIME counts 100 ns steps since 1601.
    constexpr std::int64_t kFrom1601 = 116444736000000000LL;
    std::int64_t ticks = (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return (ticks - kFrom1601) * 100;
}

Result<FileInfo> infoOfHandle(HANDLE h, const fs::path& path) {
    BY_HANDLE_FILE_INFORMATION i{};
    if (!GetFileInformationByHandle(h, &i)) return windowsError("stat " + pathText(path));
    FileInfo info;
    info.size = (static_cast<std::uint64_t>(i.nFileSizeHigh) << 32) | i.nFileSizeLow;
    info.modifiedNs = unixNanoseconds(i.ftLastWriteTime);
    info.device = i.dwVolumeSerialNumber;
    info.inode = (static_cast<std::uint64_t>(i.nFileIndexHigh) << 32) | i.nFileIndexLow;
    info.regular =
        GetFileType(h) == FILE_TYPE_DISK && !(i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    return info;
}

}  // namespace

Result<FileInfo> File::info() const {
    return infoOfHandle(handleOf(fd_), path_);
}

bool File::tryLock() {
    // One byte far past any data: Windows locks are mandatory, and a lock on the data
    // would keep this process's own second handle (the digest reads the file back) out.
    OVERLAPPED at{};
    at.Offset = MAXDWORD;
    at.OffsetHigh = 0x7FFFFFFF;
    return LockFileEx(handleOf(fd_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at) != 0;
}

Result<FileInfo> fileInfo(const fs::path& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return windowsError("stat " + pathText(path));
    Result<FileInfo> info = infoOfHandle(h, path);
    CloseHandle(h);
    return info;
}

Result<std::optional<unsigned>> replaceableMode(const fs::path& target) {
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::optional<unsigned>();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return Error::fromErrno("open " + pathText(target), EISDIR);
    constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & kNotPlain))
        return Error::fromErrno("open " + pathText(target), EACCES);
    return std::optional<unsigned>();
}

Status replaceFile(const fs::path& from, const fs::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return windowsError("rename " + pathText(from) + " " + pathText(to));
    return std::nullopt;
}

#else

Result<std::uint64_t> File::seekToEnd() {
    off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return Error::fromErrno("seek " + pathText(path_), errno);
    return static_cast<std::uint64_t>(end);
}

Status File::truncateToZero() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd_, 0) != 0))
        return Error::fromErrno("truncate " + pathText(path_), errno);
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        return Error::fromErrno("truncate " + pathText(path_), errno);
    return std::nullopt;
}

Status File::setMode(unsigned mode) {
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0)
        return Error::fromErrno("chmod " + pathText(path_), errno);
    return std::nullopt;
}

Status File::syncToDisk() {
    if (::fsync(fd_) != 0) return Error::fromErrno("sync " + pathText(path_), errno);
    return std::nullopt;
}

namespace {

FileInfo infoOfStat(const struct stat& st) {
    FileInfo info;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modifiedNs =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    info.regular = S_ISREG(st.st_mode);
    return info;
}

}  // namespace

Result<FileInfo> File::info() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Error::fromErrno("stat " + pathText(path_), errno);
    return infoOfStat(st);
}

bool File::tryLock() {
    return ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

Result<FileInfo> fileInfo(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Error::fromErrno("stat " + pathText(path), errno);
    return infoOfStat(st);
}

Result<std::optional<unsigned>> replaceableMode(const fs::path& target) {
    // A link is replaced itself, never written through: its target's mode is not ours.
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return std::optional<unsigned>();
    if (S_ISDIR(st.st_mode)) return Error::fromErrno("open " + pathText(target), EISDIR);
    if (!S_ISREG(st.st_mode)) return std::optional<unsigned>();
    if (!(st.st_mode & S_IWUSR)) return Error::fromErrno("open " + pathText(target), EACCES);
    return std::optional<unsigned>(st.st_mode & 07777);
}

Status replaceFile(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Error::fromErrno("rename " + pathText(from) + " " + pathText(to), errno);
    return std::nullopt;
}

#endif

namespace {

constexpr std::size_t kNameMax = 255;

// The longest prefix of `text` of at most `bytes` bytes that ends on a UTF-8 character
// boundary.
std::string_view utf8Prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

fs::path workFileBeside(const fs::path& target, std::string_view tag) {
    std::string name = pathText(target.filename());
    std::size_t room = kNameMax - (tag.size() + 7);  // ".", ".", ".part"
    std::string work = ".";
    work.append(utf8Prefix(name, room)).append(".").append(tag).append(".part");
    fs::path path = target;
    path.replace_filename(utf8Path(work));
    return path;
}

bool isWorkFileName(std::string_view name, std::size_t tagLength) {
    constexpr std::string_view kSuffix = ".part";
    if (name.size() < tagLength + 8 || name.front() != '.' || !name.ends_with(kSuffix))
        return false;
    std::string_view rest = name.substr(0, name.size() - kSuffix.size());
    std::string_view tag = rest.substr(rest.size() - tagLength);
    if (rest[rest.size() - tagLength - 1] != '.') return false;
    for (char c : tag) {
        if (!isHexDigit(c)) return false;
    }
    return true;
}

Result<File> createTempBeside(const fs::path& target, unsigned mode) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Seeded once per thread: names only need to differ, O_EXCL guards the rest.
    thread_local std::mt19937_64 names{std::random_device{}()};
    for (int attempt = 0;; ++attempt) {
        std::string tag;
        for (std::uint64_t bits = names(), i = 0; i < kTempTagLength; ++i, bits >>= 4)
            tag += kDigits[bits % 16];
        Result<File> file = File::createExclusive(workFileBeside(target, tag), mode);
        if (file.ok()) file.value().tryLock();  // in use: a clean-up of leftovers passes it by
        if (file.ok() || errno != EEXIST || attempt == 100) return file;
    }
}

Result<std::string> readSmallFile(const fs::path& path, std::size_t limit) {
    Result<File> file = File::openRead(path);
    if (!file.ok()) return file.error();
    std::string text;
    char buffer[65536];
    for (;;) {
        Result<std::size_t> n = file.value().read(buffer, sizeof buffer);
        if (!n.ok()) return n.error();
        if (n.value() == 0) return text;
        if (text.size() + n.value() > limit)
            return Error(ErrorCode::TooLarge, "read " + pathText(path) + ": larger than " +
                                                  std::to_string(limit) + " bytes");
        text.append(buffer, n.value());
    }
}

void discardFile(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

void discardUnusedWorkFile(const fs::path& path) {
#ifndef _WIN32
    Result<File> file = File::openRead(path);
    if (!file.ok() || !file.value().tryLock()) return;
#endif
    // On Windows a file that is open elsewhere cannot be removed at all.
    discardFile(path);
}

}  // namespace launcher
