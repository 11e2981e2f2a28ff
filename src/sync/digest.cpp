#include "sync/digest.h"

#include <memory>

#include "base/file.h"
#include "base/output.h"
#include "base/sha256.h"

namespace launcher {

std::string calculateSHA256(std::span<const unsigned char> data) {
    Sha256 hash;
    hash.update({reinterpret_cast<const char*>(data.data()), data.size()});
    return hash.finishHex();
}

bool checkFileHash(const std::string& path, const std::string& expectedHash) {
    Result<File> opened = File::openRead(path);
    if (!opened.ok()) return false;
    File& file = opened.value();

    auto buffer = std::make_unique_for_overwrite<char[]>(kHashBlockSize);
    Sha256 hash;
    for (;;) {
        Result<std::size_t> n = file.read(buffer.get(), kHashBlockSize);
        if (!n.ok()) {
            printLine("Ошибка копирования: " + n.error().text());
            return false;
        }
        if (n.value() == 0) break;
        hash.update({buffer.get(), n.value()});
    }
    return hash.finishHex() == expectedHash;
}

}  // namespace launcher
