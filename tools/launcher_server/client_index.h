#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
// index of each one from kIndexedFileSize up.
FileIndex indexClientFolder(const std::filesystem::path& root);

// The current index, replaced whole on reload; readers keep the one they took.
class ClientIndex {
public:
    explicit ClientIndex(std::filesystem::path root);
    void reload();
    std::shared_ptr<const FileIndex> current() const;
    const std::filesystem::path& root() const { return root_; }

    // The file a download key names, when the key is in the index. Keys that would leave
    // the client folder are never in it.
    std::optional<std::filesystem::path> fileFor(const std::string& key) const;
    // The block index of the listed file version with this digest text.
    std::shared_ptr<const std::string> blocksFor(const std::string& digest) const;

private:
    std::filesystem::path root_;
    mutable std::mutex mutex_;
    std::shared_ptr<const FileIndex> index_;
};

// True when a key, read as a relative path, stays inside the client folder.
bool keyStaysInside(const std::string& key);

}  // namespace launcher::server
