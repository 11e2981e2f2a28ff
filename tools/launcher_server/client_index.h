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

    bool operator==(const IndexedFile&) const = default;
};

// The client folder's files: key (relative path with "/" separators) -> digest and size.
using FileIndex = std::map<std::string, IndexedFile>;

// Digests every regular file under `root`, several files at once.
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

private:
    std::filesystem::path root_;
    mutable std::mutex mutex_;
    std::shared_ptr<const FileIndex> index_;
};

// True when a key, read as a relative path, stays inside the client folder.
bool keyStaysInside(const std::string& key);

}  // namespace launcher::server
