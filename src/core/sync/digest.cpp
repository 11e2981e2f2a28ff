/*
 * Compares client files with their listed digests, reading a file only when the cache cannot
 * answer for it. fileHasDigest goes through checkFileHash, which looks up the caller's facts or
 * asks the file for its own, and on a miss hashes the opened file and records the result for later
 * calls. calculateSHA256 does the same hashing for bytes already in memory.
 */
#include "core/sync/digest.h"

#include <memory>

#include "core/crypto/sha256.h"
#include "core/sync/digest_cache.h"
#include "platform/output.h"
#include "platform/utf8_path.h"

namespace launcher {

std::string calculateSHA256(std::span<const unsigned char> data) {
    Sha256 hash;
    hash.update({reinterpret_cast<const char*>(data.data()), data.size()});
    return hash.finishHex();
}

DigestCheck checkFileHash(const std::string& path, const std::string& expectedHash,
                          DigestCache* cache, const std::optional<FileInfo>& known) {
    const std::filesystem::path onDisk = utf8Path(path);
    if (cache != nullptr && known) {
        // A miss is no verdict: control falls through to the read below.
        if (std::optional<std::string> cached = cache->lookup(path, *known))
            return {*cached == expectedHash, Status::Ok()};
    } else if (cache != nullptr) {
        Result<FileInfo> info = fileInfo(onDisk);
        if (!info.ok() || !info.value().regular) return {};
        if (std::optional<std::string> cached = cache->lookup(path, info.value()))
            return {*cached == expectedHash, Status::Ok()};
    }
    Result<File> opened = File::openRegular(onDisk);
    if (!opened.ok()) return {};
    // Taken before the read: if the file changes while it is hashed, the recorded facts are the
    // old ones and the next lookup misses.
    Result<FileInfo> info = opened.value().info();
    Result<std::string> digest = digestOfFile(opened.value());
    if (!digest.ok()) return {false, digest.error()};
    if (cache != nullptr && info.ok()) cache->record(path, info.value(), digest.value());
    return {digest.value() == expectedHash, Status::Ok()};
}

bool fileHasDigest(const std::string& path, const std::string& expectedHash, DigestCache* cache,
                   const std::optional<FileInfo>& known) {
    DigestCheck check = checkFileHash(path, expectedHash, cache, known);
    if (!check.readError.ok()) printLine("Ошибка копирования: " + check.readError.error().text());
    return check.matches;
}

}  // namespace launcher
