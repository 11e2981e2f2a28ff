#include "client_index.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "core/crypto/hex.h"
#include "core/delta/block_index.h"
#include "core/sync/digest.h"
#include "platform/client_path.h"

namespace launcher::server {

namespace fs = std::filesystem;

namespace {

std::optional<IndexedFile> indexFile(const fs::path& path) {
    Result<File> file = File::openRegular(path);
    if (!file.ok()) return std::nullopt;
    Result<FileInfo> info = file.value().info();
    if (!info.ok()) return std::nullopt;
    if (info.value().size < kIndexedFileSize) {
        Result<std::string> digest = digestOfFile(file.value());
        if (!digest.ok()) return std::nullopt;
        return IndexedFile{digest.value(), info.value().size, nullptr};
    }
    Result<BlockIndex> blocks = makeBlockIndex(file.value());  // the digest comes with it
    if (!blocks.ok()) return std::nullopt;
    return IndexedFile{toHex(blocks.value().digest), blocks.value().fileSize,
                       std::make_shared<const std::string>(encodeBlockIndex(blocks.value()))};
}

}  // namespace

FileIndex indexClientFolder(const fs::path& root) {
    std::vector<std::string> keys;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file())
            keys.push_back(it->path().lexically_relative(root).generic_string());
    }
    std::vector<std::optional<IndexedFile>> files(keys.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < keys.size(); i = next++) {
            files[i] = indexFile(root / keys[i]);
        }
    };
    {
        std::vector<std::jthread> pool;
        unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
        for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
    }
    FileIndex index;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (files[i]) index[keys[i]] = *files[i];  // an unreadable file is not offered
    }
    return index;
}

ClientIndex::ClientIndex(fs::path root) : root_(std::move(root)) {
    reload();
}

void ClientIndex::reload() {
    auto fresh = std::make_shared<const FileIndex>(indexClientFolder(root_));
    std::lock_guard lock(mutex_);
    index_ = std::move(fresh);
}

std::shared_ptr<const FileIndex> ClientIndex::current() const {
    std::lock_guard lock(mutex_);
    return index_;
}

std::optional<fs::path> ClientIndex::fileFor(const std::string& key) const {
    if (!keyStaysInside(key)) return std::nullopt;
    auto index = current();
    if (index->find(key) == index->end()) return std::nullopt;
    return root_ / fs::path(key);
}

std::shared_ptr<const std::string> ClientIndex::blocksFor(const std::string& digest) const {
    auto index = current();
    for (const auto& [key, file] : *index) {
        if (file.digest == digest && file.blocks) return file.blocks;
    }
    return nullptr;
}

bool keyStaysInside(const std::string& key) {
    if (key.empty() || key.front() == '/' || key.find('\\') != std::string::npos ||
        key.find('\0') != std::string::npos) {
        return false;
    }
    std::string cleaned = cleanPath(key, PathStyle::Posix);
    return cleaned != "." && cleaned != ".." && !cleaned.starts_with("../");
}

}  // namespace launcher::server
