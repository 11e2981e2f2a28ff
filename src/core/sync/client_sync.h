#pragma once

// The sync of the client folder at a start: the game executable, the server's list, the
// digest cache loaded and saved around it.

#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "core/net/records.h"
#include "core/sync/digest_cache.h"
#include "core/sync/file_sources.h"
#include "core/sync/sync_view.h"
#include "platform/client_install.h"
#include "platform/retry_policy.h"

namespace launcher {

// How one sync goes beyond the list it brings in line.
struct ClientSyncOptions {
    ClientInstall install;   // the client folder brought in line
    bool verifyAll = false;  // every file is read, whatever the digest cache remembers
    // The clock the digest cache judges its age and the files' by (tests move it on).
    std::function<DigestCache::Clock::time_point()> now = DigestCache::Clock::now;
    // Where the files come from besides the server.
    FileSources sources = {};
    // How long a client file another program holds is tried again before the player is told.
    RetryPolicy busyFile = {};
    // The player asked for the check: the status line says at the end what it found.
    bool sayWhatTheCheckFound = false;
};

// The file sync of a build of `version` that carries `gameExe`: repairs the game
// executable, brings every file of the server's `list` in line (at most five at once;
// none when there is no list), trying again what fails for a cause that may pass, and
// enables Play once every file is in line. `stop` (tests) ends a sync that has not come to
// its end. True once the client is whole (Play enabled).
bool syncClient(const HttpClient& client, const Result<FileList>& list, const std::string& version,
                std::span<const unsigned char> gameExe, const ClientSyncOptions& options,
                SyncView& view, const std::stop_token& stop = {});

// Whether the client folder holds every file of `files` with its digest (the digest cache
// asked first, the game executable repaired from `gameExe`), asking the server nothing:
// the client a refused release leaves the player. The bar ends full when it does.
bool clientWholeAsListed(const ClientInstall& install, const FileMap& files,
                         const std::string& version, std::span<const unsigned char> gameExe,
                         SyncView& view);

}  // namespace launcher
