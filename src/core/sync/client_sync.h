#pragma once

#include <span>
#include <string>

#include "core/net/http_client.h"
#include "core/net/records.h"
#include "core/sync/sync_view.h"

namespace launcher {

// The file sync of a build of `version` that carries `gameExe`: repairs the game
// executable, brings every file of the server's `list` in line (at most five at once;
// none when there is no list), and enables Play at the end. `verifyAll`: every file is
// read, whatever the digest cache remembers.
void syncClient(const HttpClient& client, const Result<FileList>& list, const std::string& version,
                std::span<const unsigned char> gameExe, bool verifyAll, SyncView& view);

}  // namespace launcher
