#pragma once

// The few system calls that File's shared code makes, each defined once per system
// (file_posix.cpp, file_windows.cpp). Not for use outside the File implementation.

#include <cstddef>
#include <filesystem>

namespace launcher::file_calls {

// A descriptor, or -1 with errno set. Never inherited by child processes.
int open(const std::filesystem::path& path, int flags, unsigned mode);
long read(int fd, void* buffer, std::size_t size);
long write(int fd, const void* buffer, std::size_t size);
int close(int fd);
// Added to the flags of an open that must not block on a FIFO.
extern const int kNonBlocking;
// Whether a file opened by open() may be renamed while it is open.
extern const bool kRenamableWhileOpen;

}  // namespace launcher::file_calls
