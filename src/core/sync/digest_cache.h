#pragma once

// The digest cache: what each client file's digest was when it had given facts (size,
// times, identity), so an unchanged start reads no file; and the check of a client file
// against its listed digest, which asks the cache before it reads.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/mutex.h"

namespace launcher {

// The digests of client files as they were when last read or installed, kept beside the
// launcher, so that a start on an unchanged client does not read every byte again. A
// file counts as unchanged only while its size, modification and change times (in
// nanoseconds) and identity (inode, or Windows file index) are all those it was hashed
// with: a file changed by anyone, the game included, changes its change time (which no
// program can set back, unlike the modification time) or, when replaced, its identity.
class DigestCache {
public:
    using Clock = std::chrono::system_clock;
    static constexpr std::chrono::hours kMaxAge{24 * 7};
    // A larger file is no cache of ours and is not read. An entry takes about 200 bytes
    // (a key of up to ~100, five numbers, the digest), so 32 MiB hold some 160,000
    // files: ten times an unpacked 3.3.5 client with every patch and add-on.
    static constexpr std::size_t kMaxFileSize = std::size_t{32} * 1024 * 1024;

    // An empty cache: every file is read (the first start, or a full check on request).
    explicit DigestCache(std::string version) : version_(std::move(version)) {}

    // Takes the entries that `file` holds, unless it cannot be read, is larger than
    // kMaxFileSize or nested deeper than any cache, was written by another launcher
    // version or is older than kMaxAge.
    void load(const std::filesystem::path& file, Clock::time_point now = Clock::now());
    // The same for the text of such a file.
    void loadText(std::string_view text, Clock::time_point now = Clock::now());

    // The digest text the file at `path` had when it had exactly these facts.
    std::optional<std::string> lookup(const std::string& path, const FileInfo& info);
    // Notes the digest of a file that was just read, or verified and installed, with these
    // facts.
    void record(const std::string& path, const FileInfo& info, const std::string& digest);
    // Notes the digest of a file this launcher just wrote at `onDisk` (`path` as listed),
    // with the facts its name now gives, so the next start does not read it again.
    void recordWritten(const std::string& path, const std::filesystem::path& onDisk,
                       const std::string& digest);

    // Writes what this run looked up or recorded, atomically. Files modified or changed in
    // the two seconds before `now` are left out: a change in the same clock tick could go
    // unseen.
    Status save(const std::filesystem::path& file, Clock::time_point now = Clock::now()) const;
    // From when a save leaves nothing out: two seconds after the latest change of a file
    // this run used.
    Clock::time_point settledAt() const;
    // Saves now, and once more when what this save left out has settled (within seconds:
    // the launcher stays open while the player plays), unless `stop` comes first. A clock
    // far behind the files' times never lets them in: no wait then.
    void saveAndAgainWhenSettled(const std::filesystem::path& file,
                                 const std::function<Clock::time_point()>& now,
                                 const std::stop_token& stop) const;
    static constexpr std::chrono::seconds kRacyWindow{2};

private:
    struct Entry {
        FileInfo info;
        std::string digest;
        bool used = false;  // confirmed or recorded in this run: saved
    };

    std::string version_;
    mutable Mutex mutex_;
    // Every download worker looks up and records: as loaded, and as this run found or
    // wrote the files. One entry per file: a large client has many.
    std::map<std::string, Entry> entries_ GUARDED_BY(mutex_);
};

// How a file on disk compares with its listed digest.
struct DigestCheck {
    bool matches = false;
    // A read that failed part-way; the file then counts as different. Only a file that
    // could be opened can fail so: a missing, refused or special file (FIFO, device) just
    // counts as different.
    Status readError;
};

// Whether the file at `path` is a regular file whose digest text equals `expectedHash`
// exactly (letter case counts, nothing is trimmed). With a cache, a file whose size,
// modification time and identity are those it was last hashed with is not read again;
// `known` are its facts when a read of its folder gave them (nothing is then asked of the
// file itself unless the cache does not clear it).
DigestCheck checkFileHash(const std::string& path, const std::string& expectedHash,
                          DigestCache* cache = nullptr,
                          const std::optional<FileInfo>& known = std::nullopt);

// checkFileHash, with a read that failed part-way printed ("Ошибка копирования: …").
bool fileHasDigest(const std::string& path, const std::string& expectedHash, DigestCache* cache,
                   const std::optional<FileInfo>& known);

}  // namespace launcher
