#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace launcher {

// An open file, closed when it goes out of scope. A close that fails there prints its
// error as one line on standard output; call close() to see the error instead.
class File {
public:
    // Read only.
    static Result<File> openRead(const std::filesystem::path& path);
    // Read and write; created with mode 0666 or cut to length 0.
    static Result<File> createTruncate(const std::filesystem::path& path);
    // Read and write; created with mode 0666, failing when the name exists.
    static Result<File> createExclusive(const std::filesystem::path& path);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Bytes read, 0 at the end of the file.
    Result<std::size_t> read(void* buffer, std::size_t size);
    // Writes every byte, going on after partial writes.
    Status writeAll(std::string_view bytes);
    // The file's mode bits, where the file system keeps them; on Windows 0755 clears the
    // read-only flag.
    Status setMode(unsigned mode);
    Status close();

    const std::filesystem::path& path() const { return path_; }

private:
    File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    static Result<File> open(const std::filesystem::path& path, int flags, std::string_view verb);

    int fd_ = -1;
    std::filesystem::path path_;
};

// A name in the folder of `target` that no other file has yet, for a file that will be
// renamed over `target` once complete: created exclusively, so it never clobbers anything.
Result<File> createTempBeside(const std::filesystem::path& target);

// Puts `from` in the place of `to` with one rename (replacing `to`).
Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole content of a small file (settings, certificates, lists); none when it
// cannot be read.
std::optional<std::string> readSmallFile(const std::filesystem::path& path);

// Removes a file, ignoring any failure (used to clean up temporary files).
void discardFile(const std::filesystem::path& path);

}  // namespace launcher
