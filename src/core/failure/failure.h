#pragma once

// One decision for every failure of the launcher's requests and installs: whether it
// passes by itself, whether another origin may serve what this one could not, whether it
// stops every download, and what the player reads. The sync's schedule, its turn over the
// origins, the patch, the start-up records and the self-update all ask here.

#include <optional>
#include <string>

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
};

// The decision for `err`. `again`: the same file failed with bytes that were not the
// listed ones before (a digest mismatch may come from a partial file gone bad once; the
// second is the server's).
Decision decide(const Error& err, bool again = false);

// The status line for a file given up until the player asks again. `clocksDiffer`: the
// request was signed with both the player's and the server's time (Refused only).
std::string givenUpText(Cause cause, const std::string& key, const std::string& fullPath,
                        const std::string& answerStatus, bool clocksDiffer);

// The status line for a file that waits for its next try (without the countdown).
std::string waitingText(Cause cause, const std::string& key);

// The status line while every download waits (without the countdown).
std::string pauseText(Cause cause);

}  // namespace launcher
