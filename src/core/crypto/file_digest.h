#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/error.h"
#include "platform/file.h"

namespace launcher {

// The digest text of an open file, read from where it stands to its end, block by block
// (never whole).
Result<std::string> digestOfFile(File& file);

// The digest text of the regular file at `path`.
Result<std::string> digestOfPath(const std::filesystem::path& path);

// The block size files are hashed in (64 KiB to 1 MiB measured the same: the page cache
// copy and two SHA-NI cores set the pace).
inline constexpr std::size_t kHashBlockSize = std::size_t{256} * 1024;

}  // namespace launcher
