#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

#include "base/output.h"
#include "base/utf8_path.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace launcher {

namespace {

#ifdef _WIN32
constexpr int kBinary = _O_BINARY | _O_NOINHERIT;
int sysOpen(const std::filesystem::path& p, int flags) {
    return _wopen(p.c_str(), flags | kBinary, _S_IREAD | _S_IWRITE);
}
long sysRead(int fd, void* buf, std::size_t n) {
    return _read(fd, buf, static_cast<unsigned>(n));
}
long sysWrite(int fd, const void* buf, std::size_t n) {
    return _write(fd, buf, static_cast<unsigned>(n));
}
int sysClose(int fd) {
    return _close(fd);
}
#else
int sysOpen(const std::filesystem::path& p, int flags) {
    return ::open(p.c_str(), flags | O_CLOEXEC, 0666);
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
#endif

}  // namespace

Result<File> File::open(const std::filesystem::path& path, int flags, std::string_view verb) {
    int fd = sysOpen(path, flags);
    if (fd < 0) {
        int err = errno;
        Error error = Error::fromErrno(std::string(verb) + " " + pathText(path), err);
        errno = err;  // callers may look at the cause
        return error;
    }
    return File(fd, path);
}

Result<File> File::openRead(const std::filesystem::path& path) {
    return open(path, O_RDONLY, "open");
}

Result<File> File::createTruncate(const std::filesystem::path& path) {
    return open(path, O_RDWR | O_CREAT | O_TRUNC, "open");
}

Result<File> File::createExclusive(const std::filesystem::path& path) {
    return open(path, O_RDWR | O_CREAT | O_EXCL, "open");
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (Status err = close()) printLine(err->text());
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (Status err = close()) printLine(err->text());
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

Status File::setMode(unsigned mode) {
#ifdef _WIN32
    int rc = _wchmod(path_.c_str(), (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD);
#else
    int rc = ::fchmod(fd_, static_cast<mode_t>(mode));
#endif
    if (rc != 0) return Error::fromErrno("chmod " + pathText(path_), errno);
    return std::nullopt;
}

Status File::close() {
    if (fd_ < 0) return std::nullopt;
    int fd = fd_;
    fd_ = -1;
    if (sysClose(fd) != 0) return Error::fromErrno("close " + pathText(path_), errno);
    return std::nullopt;
}

Result<File> createTempBeside(const std::filesystem::path& target) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Seeded once per thread: names only need to differ, O_EXCL guards the rest.
    thread_local std::mt19937_64 names{std::random_device{}()};
    for (int attempt = 0;; ++attempt) {
        std::string suffix;
        for (std::uint64_t bits = names(), i = 0; i < 12; ++i, bits >>= 4)
            suffix += kDigits[bits % 16];
        std::filesystem::path temp = target;
        temp.replace_filename(utf8Path("." + pathText(target.filename()) + "." + suffix + ".part"));
        Result<File> file = File::createExclusive(temp);
        if (file.ok() || errno != EEXIST || attempt == 100) return file;
    }
}

Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return Error("rename " + pathText(from) + " " + pathText(to) + ": error " +
                     std::to_string(GetLastError()));
    }
    return std::nullopt;
#else
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) return Error::fromCode("rename " + pathText(from) + " " + pathText(to), ec);
    return std::nullopt;
#endif
}

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    Result<File> file = File::openRead(path);
    if (!file.ok()) return std::nullopt;
    std::string text;
    char buffer[65536];
    for (;;) {
        Result<std::size_t> n = file.value().read(buffer, sizeof buffer);
        if (!n.ok()) return std::nullopt;
        if (n.value() == 0) return text;
        text.append(buffer, n.value());
    }
}

void discardFile(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace launcher
