/*
 * Computes SHA-256 digest texts of memory blocks and files. checkFileHash reduces the three
 * outcomes of fileDigest (not opened, failed read, digest) to a yes or no.
 */
#include "sync/digest.h"

#include <memory>

#include "base/file.h"
#include "base/output.h"
#include "base/sha256.h"
#include "base/utf8_path.h"

namespace launcher {

std::string calculateSHA256(std::span<const unsigned char> data) {
    Sha256 hash;
    hash.update({reinterpret_cast<const char*>(data.data()), data.size()});
    return hash.finishHex();
}

std::optional<Result<std::string>> fileDigest(const std::string& path) {
    Result<File> opened = File::openRead(utf8Path(path));
    if (!opened.ok()) return std::nullopt;
    File& file = opened.value();

    // The block lives on the heap because 256 KiB would weigh on a thread's stack, and it is left
    // uninitialised since read fills it.
    auto buffer = std::make_unique_for_overwrite<char[]>(kHashBlockSize);
    Sha256 hash;
    for (;;) {
        Result<std::size_t> n = file.read(buffer.get(), kHashBlockSize);
        if (!n.ok()) return Result<std::string>(n.error());
        // A read of zero bytes marks the end; an empty file thus yields the digest of no data, not
        // an error.
        if (n.value() == 0) return Result<std::string>(hash.finishHex());
        hash.update({buffer.get(), n.value()});
    }
}

bool checkFileHash(const std::string& path, const std::string& expectedHash) {
    std::optional<Result<std::string>> digest = fileDigest(path);
    if (!digest) return false;
    if (!digest->ok()) {
        printLine("Ошибка копирования: " + digest->error().text());
        return false;
    }
    return digest->value() == expectedHash;
}

}  // namespace launcher
