#pragma once

// Files the server retires. A retired Data/patch-X.MPQ would still be loaded by the game:
// a file an earlier list named, whose content is still the digest that list gave it, is
// removed once a list no longer names it. Whatever the player made or changed stays, and
// a file no list ever named is never touched.

#include <filesystem>
#include <string>
#include <vector>

#include "core/net/records.h"
#include "platform/error.h"

namespace launcher {

class DigestCache;

// The files of the list the launcher last went by, as kept beside it (the server's own
// format, {"files": {key: digest}}); empty when none was kept or it cannot be read.
FileMap loadListedFiles(const std::filesystem::path& file);
// Keeps `files` for the next start, atomically.
Status saveListedFiles(const std::filesystem::path& file, const FileMap& files);

// Removes, of the files `before` named and `now` does not, those still in the client
// folder (never through a link out of it) with the digest `before` gave them, and for which
// no download is under way (no partial file beside them), with the folders they leave
// empty. One log line per file. The keys of the files removed.
std::vector<std::string> removeRetiredFiles(const FileMap& before, const FileMap& now,
                                            DigestCache* cache);

}  // namespace launcher
