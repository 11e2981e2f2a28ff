#pragma once

#include <string>

#include "platform/error.h"

namespace launcher {

#ifdef _WIN32
using NativeFile = void*;  // HANDLE
#else
using NativeFile = int;
#endif

// True when the environment variable OS holds exactly "Windows_NT": starts then take the
// Windows way (null device "NUL", detached, new process group).
bool windowsWayFromEnv();

// "NUL" on the Windows way, "/dev/null" otherwise.
std::string nullDevicePath();

// The null device opened for reading and writing, closed when it goes out of scope.
// On Windows the handle is inheritable so that a child can receive it.
class NullFile {
public:
    NullFile() = default;
    explicit NullFile(NativeFile f) : file_(f) {}
    NullFile(NullFile&& other) noexcept;
    NullFile& operator=(NullFile&& other) noexcept;
    NullFile(const NullFile&) = delete;
    NullFile& operator=(const NullFile&) = delete;
    ~NullFile();

    NativeFile native() const { return file_; }
    // Closes now; returns the close error, if any.
    Status close();

private:
    NativeFile file_ = invalid();
    static NativeFile invalid();
};

Result<NullFile> openNullFile();

}  // namespace launcher
