#pragma once

#include <span>
#include <optional>
#include <string>

#include "base/error.h"

namespace launcher {

// The digest text of a byte block: SHA-256 as 64 lowercase hexadecimal characters.
std::string calculateSHA256(std::span<const unsigned char> data);

// The digest text of the file at `path`, read block by block (never whole). None when the
// file cannot be opened; an error when a read fails part-way.
std::optional<Result<std::string>> fileDigest(const std::string& path);

// True only when the file at `path` can be read to its end and its digest text equals
// `expectedHash` exactly (letter case counts, nothing is trimmed). A failed open is
// silent; a failed read prints "Ошибка копирования: <error>".
bool checkFileHash(const std::string& path, const std::string& expectedHash);

// The block size checkFileHash reads with (64 KiB to 1 MiB measured the same: the page
// cache copy and two SHA-NI cores set the pace).
inline constexpr std::size_t kHashBlockSize = 256 * 1024;

}  // namespace launcher
