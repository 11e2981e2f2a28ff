/*
 * Walks a client folder into a map from key to digest, size and, for large files, an encoded block
 * index, then answers lookups by key or digest from that map. The walk drops refused keys and
 * Windows twins before a small pool of threads reads what remains. ClientIndex publishes each
 * finished map through a shared pointer: reload builds a new one and swaps it in under the mutex,
 * while lookups take their own reference through current() and search it unlocked.
 */
#include "client_index.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "core/crypto/file_digest.h"
#include "core/crypto/hex.h"
#include "core/delta/block_index.h"
#include "platform/client_key.h"
#include "platform/client_path.h"

namespace launcher::server {

namespace fs = std::filesystem;

namespace {

// The lead byte gives the length of a sequence, and each byte after it must have the form
// 10xxxxxx: C3 A9 gives n = 2, and A9 & C0 is 80, so it passes. Stray continuation bytes and the
// leads C0 and C1 give n = 0 and are refused. Empty text passes.
bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        // The length test comes before the loop below, which would otherwise read past the end of
        // a sequence cut short.
        if (n == 0 || b > 0xF4 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Any failure gives nullopt, which indexClientFolder reports as a file that cannot be read. Files
// below kIndexedFileSize keep a null `blocks`.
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
    // Digest, size and blocks all come from the one BlockIndex, not from the earlier info().
    return IndexedFile{toHex(blocks.value().digest), blocks.value().fileSize,
                       std::make_shared<const std::string>(encodeBlockIndex(blocks.value()))};
}

std::string refusalWords(KeyRefusal why) {
    switch (why) {
        case KeyRefusal::Empty:
            return "an empty name";
        case KeyRefusal::TheFolderItself:
            return "it names the client folder itself";
        case KeyRefusal::LeavesTheFolder:
            return "it leaves the client folder";
        case KeyRefusal::NulByte:
            return "a NUL byte";
        case KeyRefusal::NotForWindows:
            return "a name Windows cannot hold (<>:\"|?*, a device name such as CON, an element "
                   "that ends in a dot or a blank)";
        case KeyRefusal::ControlCharacter:
            return "a control character";
        case KeyRefusal::ElementTooLong:
            return "an element longer than 255 bytes";
        case KeyRefusal::PathTooLong:
            return "a path longer than players' systems take";
        case KeyRefusal::SameFileAsAnother:
            return "another key names the same file";
    }
    return "a name no launcher takes";
}

}  // namespace

std::optional<std::string> keyRefusal(const std::string& key) {
    // The launcher asks for a key percent-encoded as UTF-8, and both servers decode it and
    // refuse a backslash: such keys could never be fetched.
    if (!isUtf8(key)) return "not UTF-8";
    if (key.find('\\') != std::string::npos) return "a backslash";
    // The cast matters where char is signed: bytes of a UTF-8 sequence would be negative there and
    // count as below 0x20.
    if (std::any_of(key.begin(), key.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return "a control character";
    // What every launcher refuses, whatever its system: a list names one set of files.
    if (std::optional<KeyRefusal> refused = clientKeyOf(key).refusal) return refusalWords(*refused);
    return std::nullopt;
}

// Groups the keys by folded name and keeps pointers into `keys`, so nothing is copied until a line
// is written. In a sorted group the first key names the second and the others name the first:
// "Data/a" and "data/a" each name the other.
std::vector<std::string> sameFileOnWindows(const std::vector<std::string>& keys) {
    std::map<std::string, std::vector<const std::string*>> byName;
    for (const std::string& key : keys) byName[foldedForWindows(key)].push_back(&key);
    std::vector<std::string> lines;
    for (auto& [folded, named] : byName) {
        if (named.size() < 2) continue;
        std::sort(named.begin(), named.end(),
                  [](const std::string* a, const std::string* b) { return *a < *b; });
        for (const std::string* key : named)
            lines.push_back(*key + ": one file on Windows with " +
                            (key == named.front() ? *named[1] : *named.front()));
    }
    return lines;
}

FileIndex indexClientFolder(const fs::path& root, std::vector<std::string>* problems) {
    std::vector<std::string> keys;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        // Worked out from the path text alone, without resolving links: root/data/a.pak gives
        // "data/a.pak".
        std::string key = it->path().lexically_relative(root).generic_string();
        if (std::optional<std::string> why = keyRefusal(key)) {
            if (problems != nullptr) problems->push_back(key + ": " + *why);
            continue;
        }
        keys.push_back(std::move(key));
    }
    // Both would be refused by every launcher on Windows: neither is offered.
    std::vector<std::string> twins = sameFileOnWindows(keys);
    if (!twins.empty()) {
        std::set<std::string> left;
        for (const std::string& line : twins) {
            // Gets the key back by cutting the line at the words sameFileOnWindows writes, so the
            // two texts must change together. Without a match the whole line would go into `left`
            // and no key would be erased.
            left.insert(line.substr(0, line.find(": one file on Windows")));
            if (problems != nullptr) problems->push_back(line);
        }
        std::erase_if(keys, [&](const std::string& key) { return left.count(key) > 0; });
    }
    // One slot for each key, sized before the threads start: each worker writes only the slots it
    // drew, so no lock is needed.
    std::vector<std::optional<IndexedFile>> files(keys.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic counter hands out each position once, and a worker draws again when its file
        // is done, so one large file does not hold up the rest.
        for (std::size_t i = next++; i < keys.size(); i = next++) {
            files[i] = indexFile(root / keys[i]);
        }
    };
    {
        // The jthreads join when this block ends, so `files` is complete before it is read below.
        std::vector<std::jthread> pool;
        // hardware_concurrency() may return 0, which becomes 1 thread; 16 becomes 4.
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

// The first reload runs here, so index_ is set before anyone can call current().
ClientIndex::ClientIndex(fs::path root) : root_(std::move(root)) {
    firstProblems_ = reload();
}

std::vector<std::string> ClientIndex::reload() {
    std::vector<std::string> problems;
    auto fresh = std::make_shared<const FileIndex>(indexClientFolder(root_, &problems));
    // Locked only for the swap: readers get the old index while the folder is being digested.
    MutexLock lock(mutex_);
    index_ = std::move(fresh);
    return problems;
}

std::shared_ptr<const FileIndex> ClientIndex::current() const {
    MutexLock lock(mutex_);
    return index_;
}

// The lookup is by exact text, so "a/../b" stays inside the folder but still finds nothing.
std::optional<fs::path> ClientIndex::fileFor(const std::string& key) const {
    if (!keyStaysInside(key)) return std::nullopt;
    auto index = current();
    if (index->find(key) == index->end()) return std::nullopt;
    return root_ / fs::path(key);
}

// Scans in key order: of several files with the same content, the first key wins.
std::optional<fs::path> ClientIndex::fileWithDigest(const std::string& digest) const {
    auto index = current();
    for (const auto& [key, file] : *index)
        if (file.digest == digest) return root_ / fs::path(key);
    return std::nullopt;
}

// Null both for an unknown digest and for a file too small to have blocks.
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
    // Cleaning comes first, so that a climb in the middle of a key shows at its front. The slash
    // in "../" lets a name such as "..data" through.
    std::string cleaned = cleanPath(key, PathStyle::Posix);
    return cleaned != "." && cleaned != ".." && !cleaned.starts_with("../");
}

}  // namespace launcher::server
