/*
 * Opens the null device and keeps its native handle in a move-only owner that closes it once.
 * Moving and closing both leave the invalid value behind, which is what makes a later close or the
 * destructor do nothing. The device's name is chosen at run time from the environment, while the
 * system calls are chosen when the program is built.
 */
#include "platform/null_device.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace launcher {

bool windowsWayFromEnv() {
    const char* os = std::getenv("OS");
    return os != nullptr && std::strcmp(os, "Windows_NT") == 0;
}

std::string nullDevicePath() {
    return windowsWayFromEnv() ? "NUL" : "/dev/null";
}

NullFile::NullFile(NullFile&& other) noexcept : file_(other.file_) {
    other.file_ = invalid();
}

NullFile& NullFile::operator=(NullFile&& other) noexcept {
    // Without this test a self-move would close the file and lose it.
    if (this != &other) {
        (void)close();  // a move has no way to report it
        file_ = other.file_;
        other.file_ = invalid();
    }
    return *this;
}

NullFile::~NullFile() {
    (void)close();  // the destructor closes silently
}

#ifdef _WIN32

NativeFile NullFile::invalid() {
    return INVALID_HANDLE_VALUE;
}

Status NullFile::close() {
    if (file_ == invalid()) return Status::Ok();
    HANDLE h = file_;
    // Cleared before the call, so that a failed close is not tried again by the destructor.
    file_ = invalid();
    if (!CloseHandle(h)) {
        return Error("close " + nullDevicePath() + ": error " + std::to_string(GetLastError()));
    }
    return Status::Ok();
}

Result<NullFile> openNullFile() {
    std::string path = nullDevicePath();
    // The TRUE makes the handle inheritable; the null descriptor means default security.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    std::wstring wide(path.begin(), path.end());  // "NUL" or "/dev/null": ASCII only
    HANDLE h =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return Error("open " + path + ": error " + std::to_string(GetLastError()));
    }
    return NullFile(h);
}

#else

NativeFile NullFile::invalid() {
    return -1;
}

Status NullFile::close() {
    if (file_ < 0) return Status::Ok();
    int fd = file_;
    // Given up whatever close returns: the number may already belong to another file, and a second
    // close would hit that one.
    file_ = -1;
    if (::close(fd) != 0) return Error::fromErrno("close " + nullDevicePath(), errno);
    return Status::Ok();
}

// The descriptor is close-on-exec, unlike the inheritable Windows handle; a child gets it through
// dup2, whose copy does not carry the flag.
Result<NullFile> openNullFile() {
    std::string path = nullDevicePath();
    // Neither creates nor truncates: the device must already exist.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Error::fromErrno("open " + path, errno);
    return NullFile(fd);
}

#endif

}  // namespace launcher
