#pragma once

// Patch day: the new version of a large file built from the blocks of the old one that
// the player holds, fetching only the rest.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/delta/block_index.h"
#include "core/download/partial_file.h"
#include "core/net/byte_counter.h"
#include "core/net/http_client.h"
#include "core/net/transfer_watch.h"
#include "platform/error.h"

namespace launcher {

struct DeltaRequest {
    std::string indexUrl;                     // the new version's block index
    std::string fileUrl;                      // the file's download address
    bool sign = true;                         // requests signed (false: a cache's address)
    std::filesystem::path target;             // the old version, in its place
    std::filesystem::path partial;            // the new version's partial file
    std::string digest;                       // the new version's digest text
    std::optional<std::uint64_t> listedSize;  // the new version's, when the list gives it
    ByteCounter* counter = nullptr;           // counts the bytes received
    TransferWatch* watch = nullptr;           // gives a request up early, for another origin
    // The new version's block index as an earlier try fetched it: not asked for again.
    std::shared_ptr<const BlockIndex> index;
};

// What came of building a new version from the old one.
struct DeltaOutcome {
    std::optional<Error> whyNot;  // when not built whole: why not
    // Where it stopped: at the player's side (the old version, the partial file, no block
    // to reuse), which no origin changes; or at the origin's answer for the block index or
    // for the changed blocks, which another origin, or a later try, may give.
    enum class Stage { Local, Index, Ranges } stage = Stage::Local;
    // The block index the build went by, for a later try of the same version.
    std::shared_ptr<const BlockIndex> index;
};

// Builds the new version of a file in its partial file from the blocks of the old version
// that its block index finds there, fetching only the rest (several ranges per request).
// The partial file always holds a beginning of the new version: when a build breaks off,
// the next one keeps what the index confirms of it and plans the rest from the old file
// again. `claim` holds the partial file (claimed here when it does not yet) for the
// download that follows: with the digest set when the new version is whole in it; else it
// was not done (no index, no reusable block, a server that ignores ranges, any other
// doubt), and the download fetches what the partial file lacks. Either way the digest
// decides, as always.
DeltaOutcome buildFromOldVersion(const HttpClient& client, const DeltaRequest& r,
                                 PartialClaim& claim);

}  // namespace launcher
