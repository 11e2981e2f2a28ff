#pragma once

// Files the server retires. A retired Data/patch-X.MPQ would still be loaded by the game:
// a file this launcher installed, whose content is still the digest it installed, is
// removed once the list no longer names it under any spelling. Nothing else is ever
// removed: a file the player made or changed, one the list only named (found in place, not
// written by the launcher), the game's executable, the launcher's own files.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/net/records.h"
#include "core/sync/sync_task.h"
#include "platform/error.h"

namespace launcher {

class DigestCache;

// The files of the list the launcher last went by, as kept beside it (the server's own
// format, {"files": {key: digest}}); empty when none was kept or it cannot be read.
FileMap loadListedFiles(const std::filesystem::path& file);
// Keeps `files` for the next start, atomically.
Status saveListedFiles(const std::filesystem::path& file, const FileMap& files);

// What this launcher wrote into the client folder: each file (its path inside the folder,
// as client_key.h spells it) with the digest it wrote.
using InstalledFiles = std::map<std::string, std::string>;

// The record kept in `file`. Where there is none yet (a launcher from before it kept one),
// what the list of `listedFile` named, taken once for the launcher's: the rule of those
// launchers, which removed a file a list had named with its digest.
InstalledFiles loadInstalledFiles(const std::filesystem::path& file,
                                  const std::filesystem::path& listedFile);
Status saveInstalledFiles(const std::filesystem::path& file, const InstalledFiles& files);

// Removes, of the files `installed` names, those no task of `tasks` names any more (by
// its identity, client_key.h), still in the client folder (never through a link out of it)
// with the digest installed, with no download under way beside them (a work file), and
// never the game's executable nor a file of the launcher's own, with the folders they
// leave empty; one log line per file. The record that remains: less what went, and less
// what the player changed since (it is theirs now).
InstalledFiles retireFiles(const ClientInstall& install, const InstalledFiles& installed,
                           const std::vector<SyncTask>& tasks, DigestCache* cache);

}  // namespace launcher
