#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/crypto/file_digest.h"
#include "platform/error.h"
#include "platform/file.h"

namespace launcher {

class DigestCache;

// The digest text of a byte block: SHA-256 as 64 lowercase hexadecimal characters.
std::string calculateSHA256(std::span<const unsigned char> data);

// How a file on disk compares with its listed digest.
struct DigestCheck {
    bool matches = false;
    // A read that failed part-way; the file then counts as different. Only a file that
    // could be opened can fail so: a missing, refused or special file (FIFO, device) just
    // counts as different.
    Status readError;
};

// Whether the file at `path` is a regular file whose digest text equals `expectedHash`
// exactly (letter case counts, nothing is trimmed). With a cache, a file whose size,
// modification time and identity are those it was last hashed with is not read again;
// `known` are its facts when a read of its folder gave them (nothing is then asked of the
// file itself unless the cache does not clear it).
DigestCheck checkFileHash(const std::string& path, const std::string& expectedHash,
                          DigestCache* cache = nullptr,
                          const std::optional<FileInfo>& known = std::nullopt);

// checkFileHash, with a read that failed part-way printed ("Ошибка копирования: …").
bool fileHasDigest(const std::string& path, const std::string& expectedHash, DigestCache* cache,
                   const std::optional<FileInfo>& known);

}  // namespace launcher
