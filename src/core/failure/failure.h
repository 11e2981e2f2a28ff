#pragma once

// One decision for every failure of the launcher's requests and installs: whether it
// passes by itself, whether another origin may serve what this one could not, whether it
// stops every download, and the cause the player is told (in words by core/texts). The
// sync's schedule, its turn over the origins, the patch, the start-up records and the
// self-update all ask here.

#include <optional>

#include "platform/error.h"

namespace launcher {

// Why something is not done yet, as the player is told.
enum class Cause {
    NoConnection,   // no answer, a cut or stalled transfer
    ServerFailing,  // 5xx, 408, 429: the server cannot serve now
    DiskFull,
    Busy,         // another program holds the file
    Vanished,     // the file or its partial file went away (a scanner)
    Denied,       // the folder or file may not be written
    NotOnServer,  // 404, 410
    Refused,      // 401, 403, with either clock
    Corrupt,      // the bytes did not have the listed digest, twice
    Unsafe,       // the path leads out of the client folder
    Oversized,    // the answer is larger than the launcher accepts (headers, or the file)
    Unusable,     // an answer the launcher cannot use (another 4xx, a broken body)
    Paused,       // the player paused the transfers
    Other,
};

struct Decision {
    Cause cause = Cause::Other;
    bool passes = true;                  // tried again by itself, after a pause
    bool anotherOriginMayServe = false;  // another origin may give what this one could not
    bool stopsEveryDownload = false;     // the server is away: every download waits
    // The player's own doing (the pause): no failure, nothing logged, taken up again first
    // once the player goes on.
    bool playersOwn = false;
    // No server was reached at all (no route, no name, refused): a record the start asks
    // for is not asked again for it unless the caller wants to wait for the network.
    bool reachedNoServer = false;
    // The bytes are not the ones named: a file that holds them is not kept.
    bool otherBytes = false;
};

// The decision for `err`. `again`: the same file failed with bytes that were not the
// listed ones before (a digest mismatch may come from a partial file gone bad once; the
// second is the server's).
Decision decide(const Error& err, bool again = false);

}  // namespace launcher
