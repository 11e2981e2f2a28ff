#include "client_index.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "core/sync/digest.h"
#include "platform/client_path.h"

namespace launcher::server {

namespace fs = std::filesystem;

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
            Result<File> file = File::openRegular(root / keys[i]);
            if (!file.ok()) continue;
            Result<FileInfo> info = file.value().info();
            Result<std::string> digest = digestOfFile(file.value());
            if (info.ok() && digest.ok()) files[i] = IndexedFile{digest.value(), info.value().size};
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

bool keyStaysInside(const std::string& key) {
    if (key.empty() || key.front() == '/' || key.find('\\') != std::string::npos ||
        key.find('\0') != std::string::npos) {
        return false;
    }
    std::string cleaned = cleanPath(key, PathStyle::Posix);
    return cleaned != "." && cleaned != ".." && !cleaned.starts_with("../");
}

}  // namespace launcher::server
