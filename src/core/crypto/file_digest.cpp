/*
 * Hashes a file by passing blocks through one reused buffer until a read returns 0 bytes, so
 * memory use does not grow with the file.
 */
#include "core/crypto/file_digest.h"

#include <memory>

#include "core/crypto/sha256.h"

namespace launcher {

Result<std::string> digestOfFile(File& file) {
    auto buffer = std::make_unique_for_overwrite<char[]>(kHashBlockSize);
    Sha256 hash;
    for (;;) {
        Result<std::size_t> n = file.read(buffer.get(), kHashBlockSize);
        // A read error drops the partial hash, so no digest of half a file is returned.
        if (!n.ok()) return n.error();
        if (n.value() == 0) return hash.finishHex();
        hash.update({buffer.get(), n.value()});
    }
}

Result<std::string> digestOfPath(const std::filesystem::path& path) {
    Result<File> opened = File::openRegular(path);
    if (!opened.ok()) return opened.error();
    return digestOfFile(opened.value());
}

}  // namespace launcher
