#pragma once

// The client folder read once before a sync: each file's facts without opening it, and
// the work files found there.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file.h"
#include "platform/mutex.h"

namespace launcher {

// The client folder as one read of each of its folders finds it: the facts of every file
// and which work files lie there, with no file opened. On an unchanged client the digest
// cache clears every file with these facts, so a start costs one pass over the folders
// (on Windows, where each open is also where a virus scanner steps in, a minute for a
// large client otherwise).
class ClientFacts {
public:
    // Reads `root` and every folder under it. Links and junctions are described, not
    // followed; a folder that cannot be read is left out (its files are then looked at
    // one by one, as without this read).
    explicit ClientFacts(const std::filesystem::path& root);

    // The facts of the plain file at `path` as the read found them, once: a file looked at
    // again later (a retry) is looked at afresh. None when the read did not find a plain
    // file there (absent, a link, or a name in other letter case on Windows).
    std::optional<FileInfo> take(const std::filesystem::path& path);
    // Whether the read found a work file (a partial or temporary file) at `path`.
    bool hasWorkFile(const std::filesystem::path& path) const;
    // The work files the read found.
    const std::vector<std::filesystem::path>& workFiles() const { return workFiles_; }
    // The files fetched ahead for a next version that the read found (held_files.h).
    const std::vector<std::filesystem::path>& heldFiles() const { return heldFiles_; }
    // A work file made since the read (a held file taken as a partial file); before the
    // sync's workers start only.
    void noteWorkFile(const std::filesystem::path& path);
    // The form in which paths are compared here: two spellings of one path give one key.
    static std::string keyOf(const std::filesystem::path& path);

private:
    Mutex mutex_;
    // take() is called by every download worker.
    std::unordered_map<std::string, FileInfo> files_ GUARDED_BY(mutex_);
    // Found by the constructor (and noteWorkFile before the workers start), only read
    // after: no lock.
    std::vector<std::filesystem::path> workFiles_;
    std::unordered_set<std::string> workFileKeys_;
    std::vector<std::filesystem::path> heldFiles_;
};

}  // namespace launcher
