#pragma once

// What the patches of one sync remember between the attempts of a file: the block index
// once fetched, and how often the patch failed for a cause that passes, so that a patch
// never keeps a file waiting for ever while the whole file would come.

#include <map>
#include <memory>
#include <string>

#include "core/delta/block_index.h"
#include "platform/mutex.h"

namespace launcher {

class PatchMemory {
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

private:
    struct Version {
        std::shared_ptr<const BlockIndex> index;
        int failures = 0;
        bool wholeOnly = false;
    };
    mutable Mutex mutex_;
    std::map<std::string, Version> versions_ GUARDED_BY(mutex_);
};

}  // namespace launcher
