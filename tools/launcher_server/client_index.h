#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mutex.h"

namespace launcher::server {

struct IndexedFile {
    std::string digest;  // digest text
    std::uint64_t size = 0;
    // The block index (encoded) of files large enough for a launcher to fetch only what
    // changed; shared, since the index is copied whole on every reload.
    std::shared_ptr<const std::string> blocks;

    bool operator==(const IndexedFile& o) const {
        return digest == o.digest && size == o.size &&
               (blocks == nullptr) == (o.blocks == nullptr) &&
               (blocks == nullptr || *blocks == *o.blocks);
    }
};

// The client folder's files: key (relative path with "/" separators) -> digest and size.
using FileIndex = std::map<std::string, IndexedFile>;

// Digests every regular file under `root`, several files at once, and makes the block
// index of each one from kIndexedFileSize up. A file whose key no launcher could ask for
// or write (keyRefusal) is left out, and so is one that cannot be read: each such file
// adds a line ("<key>: <why>") to `problems`, when given.
FileIndex indexClientFolder(const std::filesystem::path& root,
                            std::vector<std::string>* problems = nullptr);

// Why no launcher could ask for this key (not UTF-8, a backslash), show it (a control
// character) or hold its file (the launcher's own rule: a name Windows cannot hold, an
// element or a path too long); none when it can.
std::optional<std::string> keyRefusal(const std::string& key);

// The keys that name one file on Windows, where a difference of case alone makes one
// file, each as "<key>: one file on Windows with <other>": launchers there refuse both.
std::vector<std::string> sameFileOnWindows(const std::vector<std::string>& keys);

// The current index, replaced whole on reload; readers keep the one they took.
class ClientIndex {
public:
    explicit ClientIndex(std::filesystem::path root);
    // Reads the folder again; the files left out (indexClientFolder's problems).
    std::vector<std::string> reload();
    // Those of the first reading.
    const std::vector<std::string>& problems() const { return firstProblems_; }
    std::shared_ptr<const FileIndex> current() const;
    const std::filesystem::path& root() const { return root_; }

    // The file a download key names, when the key is in the index. Keys that would leave
    // the client folder are never in it.
    std::optional<std::filesystem::path> fileFor(const std::string& key) const;
    // The file of the listed version with this digest text.
    std::optional<std::filesystem::path> fileWithDigest(const std::string& digest) const;
    // The block index of the listed file version with this digest text.
    std::shared_ptr<const std::string> blocksFor(const std::string& digest) const;

private:
    std::filesystem::path root_;
    std::vector<std::string> firstProblems_;
    mutable Mutex mutex_;
    std::shared_ptr<const FileIndex> index_ GUARDED_BY(mutex_);  // replaced whole on a reload
};

// True when a key, read as a relative path, stays inside the client folder.
bool keyStaysInside(const std::string& key);

}  // namespace launcher::server
