/*
 * Gives a file descriptor a single owner that closes it once, and turns failed calls into errors
 * naming the path. On top of that stand the work files: hidden, randomly tagged names beside a
 * target, made by createTempBeside and recognised by isWorkFileName. folderWritable uses such a
 * file as its probe.
 */
#include "platform/file.h"

#include <fcntl.h>

#include <cerrno>
#include <random>

#include "platform/file_calls.h"
#include "platform/long_path.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

Result<File> File::open(const fs::path& path, int flags, unsigned mode) {
    int fd = file_calls::open(path, flags, mode);
    if (fd < 0) return Error::fromErrno("open " + pathText(path), errno);
    return File(fd, path, file_calls::kRenamableWhileOpen);
}

Result<File> File::openRead(const fs::path& path) {
    return open(path, O_RDONLY, 0);
}

Result<File> File::openRegular(const fs::path& path) {
    // Without the non-blocking flag, opening a named pipe that has no writer would wait before its
    // type could be checked. The type is asked of the open file, so the answer concerns the very
    // file that is returned.
    Result<File> file = open(path, O_RDONLY | file_calls::kNonBlocking, 0);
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
    // O_EXCL makes the call fail with EEXIST when the name is taken, which createTempBeside relies
    // on to try another.
    return open(path, O_RDWR | O_CREAT | O_EXCL, mode);
}

Result<File> File::openOrCreate(const fs::path& path) {
    return open(path, O_RDWR | O_CREAT, 0666);
}

File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), renamable_(other.renamable_) {
    // Leaves the source without a descriptor, so its destructor closes nothing.
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    // Moving a file onto itself would otherwise close the descriptor it is meant to keep.
    if (this != &other) {
        (void)close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        renamable_ = other.renamable_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    (void)close();
}

// May return fewer bytes than asked for, and 0 at the end of the file; only a call interrupted by
// a signal is repeated.
Result<std::size_t> File::read(void* buffer, std::size_t size) {
    for (;;) {
        long n = file_calls::read(fd_, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return Error::fromErrno("read " + pathText(path_), errno);
    }
}

Status File::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        long n = file_calls::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno and makes no progress, so it is reported as EIO
        // rather than repeated endlessly.
        if (n <= 0) return Error::fromErrno("write " + pathText(path_), n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Status::Ok();
}

Status File::close() {
    if (fd_ < 0) return Status::Ok();
    int fd = fd_;
    // Forgotten before the call, so that even a failed close is not repeated: the number may by
    // then belong to another file.
    fd_ = -1;
    if (file_calls::close(fd) != 0) return Error::fromErrno("close " + pathText(path_), errno);
    return Status::Ok();
}

namespace {

constexpr std::size_t kNameMax = 255;

// The longest prefix of `text` of at most `bytes` bytes that ends on a UTF-8 character
// boundary.
std::string_view utf8Prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[end] is the first byte left out; if it continues a character, the cut moves back to
    // that character's start. "aé" has three bytes, so a limit of 2 yields "a".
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
    // A tag of 16 characters leaves 255 - 23 = 232 bytes for the name, so the whole work name fits
    // in 255. The tag must stay well below that limit, or the unsigned subtraction wraps.
    std::size_t room = kNameMax - (tag.size() + 7);  // ".", ".", ".part"
    std::string work = ".";
    work.append(utf8Prefix(name, room)).append(".").append(tag).append(".part");
    fs::path path = target;
    path.replace_filename(utf8Path(work));
    return path;
}

bool isWorkFileName(std::string_view name, std::size_t tagLength) {
    constexpr std::string_view kSuffix = ".part";
    // Seven fixed characters and at least one of the name; this minimum also keeps the index
    // arithmetic below from underflowing. With a tag length of 4, ".a.01ef.part" is exactly long
    // enough at 12.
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
        // Each digit uses up four bits, so one 64-bit number serves up to 16 digits.
        for (std::uint64_t bits = names(), i = 0; i < kTempTagLength; ++i, bits >>= 4)
            tag += kDigits[bits % 16];
        Result<File> file = File::createExclusive(workFileBeside(target, tag), mode);
        if (file.ok()) file.value().tryLock();  // in use: a clean-up of leftovers passes it by
        // Only a name already taken leads to another try, and attempt 100, the 101st, returns its
        // error.
        if (file.ok() || errno != EEXIST || attempt == 100) return file;
    }
}

// A file that ends early is an EIO error, and the buffer then holds only part of the data.
Status File::readExactly(void* buffer, std::size_t size) {
    auto* at = static_cast<char*>(buffer);
    for (std::size_t have = 0; have < size;) {
        Result<std::size_t> n = read(at + have, size - have);
        if (!n.ok()) return n.error();
        if (n.value() == 0) return Error::fromErrno("read " + pathText(path_), EIO);
        have += n.value();
    }
    return Status::Ok();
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
        // Checked before appending, so the text never outgrows the limit; a file of exactly
        // `limit` bytes is accepted.
        if (text.size() + n.value() > limit)
            return Error(ErrorCode::TooLarge, "read " + pathText(path) + ": larger than " +
                                                  std::to_string(limit) + " bytes");
        text.append(buffer, n.value());
    }
}

bool folderWritable(const fs::path& folder) {
    // Creates a real file, since that puts the question to the system itself.
    Result<File> probe = createTempBeside(folder / "wow_launcher.probe");
    if (!probe.ok()) return false;
    // The path is kept for the removal, which comes after the close because Windows can refuse to
    // delete an open file.
    fs::path made = probe.value().path();
    (void)probe.value().close();
    discardFile(made);
    return true;
}

// Best effort: a file that is missing or cannot be removed is passed over silently.
void discardFile(const fs::path& path) {
    std::error_code ignored;
    fs::remove(systemPath(path), ignored);
}

}  // namespace launcher
