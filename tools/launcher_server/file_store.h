#pragma once

// The files of every release by their digest (files/<digest>): the same bytes at the same
// address whichever release holds them, so that a mirror or a cache holds any number of
// releases at once and a roll-out, a roll-back or a pre-load never meets another version.
// The releases' client folders are hard links into it.

#include <filesystem>
#include <string>

#include "client_index.h"
#include "platform/error.h"

namespace launcher::server {

// How a file comes into the store.
enum class StoreWay {
    Link,  // a hard link to the source (the flat export: the client folder is the store's)
    Copy,  // a copy, made read-only (the operator's root: their working folder stays theirs)
};

// Puts each file of `index` (read from `clientDir`) into `store` under its digest, unless
// the store has it already.
Status storeFiles(const std::filesystem::path& store, const std::filesystem::path& clientDir,
                  const FileIndex& index, StoreWay way);

// Makes `clientDir` (which must not exist) hold every file of `index` as a hard link to
// its digest in `store`.
Status linkClient(const std::filesystem::path& store, const FileIndex& index,
                  const std::filesystem::path& clientDir);

}  // namespace launcher::server
