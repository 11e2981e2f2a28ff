#pragma once

// What the attempts at the files of one sync remember between them: of a version, its
// block index once fetched and how often its patch failed for a cause that passes (so that
// a patch never keeps a file waiting for ever while the whole file would come); of a file,
// whether its last attempt received other bytes than the listed ones.

#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/delta/block_index.h"
#include "platform/mutex.h"

namespace launcher {

class AttemptMemory {
public:
    // Failures that pass (an index or ranges that 5xx, resets, stalls) before the whole file
    // is fetched instead: the backoff's waits run 2, 4, 8 and 16 s by then.
    static constexpr int kTriesBeforeWhole = 5;

    // The version's block index, fetched by an earlier attempt; none when not.
    std::shared_ptr<const BlockIndex> index(const std::string& digest) const;
    void keepIndex(const std::string& digest, std::shared_ptr<const BlockIndex> index);
    // A patch of the version failed for a cause that passes: true once it has done so
    // kTriesBeforeWhole times.
    bool failedAgain(const std::string& digest);
    // The patch is given up: the version is fetched whole from now on, its index dropped.
    void wholeFromNowOn(const std::string& digest);
    bool wholeOnly(const std::string& digest) const;
    // The version is built: nothing of it is kept any more.
    void built(const std::string& digest);

    // The last attempt at the file `key` failed, receiving bytes other than the listed
    // ones: a digest mismatch now is the second in a row (the server's, not a partial
    // file gone bad once).
    bool otherBytesBefore(const std::string& key) const;
    // An attempt at the file ended (in line: otherBytes false).
    void attemptEnded(const std::string& key, bool otherBytes);

private:
    struct Version {
        std::shared_ptr<const BlockIndex> index;
        int failures = 0;
        bool wholeOnly = false;
    };
    mutable Mutex mutex_;
    std::map<std::string, Version> versions_ GUARDED_BY(mutex_);
    std::set<std::string> otherBytes_ GUARDED_BY(mutex_);  // files, by key
};

}  // namespace launcher
