#include "client_index.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>
#include <thread>
#include <vector>

#include "core/crypto/file_digest.h"
#include "core/crypto/hex.h"
#include "core/delta/block_index.h"
#include "platform/client_path.h"

namespace launcher::server {

namespace fs = std::filesystem;

namespace {

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (n == 0 || b > 0xF4 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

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

std::optional<std::string> keyRefusal(const std::string& key) {
    // The launcher asks for a key percent-encoded as UTF-8, and both servers decode it and
    // refuse a backslash: such keys could never be fetched.
    if (!isUtf8(key)) return "not UTF-8";
    if (key.find('\\') != std::string::npos) return "a backslash";
    if (std::any_of(key.begin(), key.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return "a control character";
    return std::nullopt;
}

std::optional<std::string> windowsRefusal(const std::string& key) {
    if (key.find_first_of("<>:\"|?*") != std::string::npos)
        return "a character Windows refuses in file names (<>:\"|?*)";
    static const std::set<std::string> kReserved = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    for (std::size_t at = 0; at <= key.size();) {
        std::size_t end = std::min(key.find('/', at), key.size());
        std::string element = key.substr(at, end - at);
        if (!element.empty() && (element.back() == '.' || element.back() == ' '))
            return "an element that ends in a dot or a blank, which Windows drops";
        std::string stem = element.substr(0, element.find('.'));
        std::transform(stem.begin(), stem.end(), stem.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (kReserved.count(stem)) return "a name Windows keeps for a device (" + stem + ")";
        at = end + 1;
    }
    return std::nullopt;
}

FileIndex indexClientFolder(const fs::path& root, std::vector<std::string>* problems) {
    std::vector<std::string> keys;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string key = it->path().lexically_relative(root).generic_string();
        if (std::optional<std::string> why = keyRefusal(key)) {
            if (problems != nullptr) problems->push_back(key + ": " + *why);
            continue;
        }
        keys.push_back(std::move(key));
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
        if (files[i])
            index[keys[i]] = *files[i];
        else if (problems != nullptr)
            problems->push_back(keys[i] + ": cannot be read");  // not offered
    }
    return index;
}

ClientIndex::ClientIndex(fs::path root) : root_(std::move(root)) {
    firstProblems_ = reload();
}

std::vector<std::string> ClientIndex::reload() {
    std::vector<std::string> problems;
    auto fresh = std::make_shared<const FileIndex>(indexClientFolder(root_, &problems));
    MutexLock lock(mutex_);
    index_ = std::move(fresh);
    return problems;
}

std::shared_ptr<const FileIndex> ClientIndex::current() const {
    MutexLock lock(mutex_);
    return index_;
}

std::optional<fs::path> ClientIndex::fileFor(const std::string& key) const {
    if (!keyStaysInside(key)) return std::nullopt;
    auto index = current();
    if (index->find(key) == index->end()) return std::nullopt;
    return root_ / fs::path(key);
}

std::optional<fs::path> ClientIndex::fileWithDigest(const std::string& digest) const {
    auto index = current();
    for (const auto& [key, file] : *index)
        if (file.digest == digest) return root_ / fs::path(key);
    return std::nullopt;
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
