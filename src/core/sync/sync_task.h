#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/net/protocol.h"
#include "core/net/records.h"
#include "platform/client_install.h"
#include "platform/client_key.h"

namespace launcher {

class ClientFacts;

// No file of a game client comes near this: a list that gives a larger size is wrong, and
// its file is given up rather than waited for (a disk with room for it never comes).
inline constexpr std::uint64_t kLargestListedSize = std::uint64_t{1} << 40;  // 1 TiB

// One entry of the file list, with everything a task needs to know of it, worked out once.
struct SyncTask {
    std::string key;                    // as the server sent it
    std::string fullPath;               // where it lives on disk, as text (messages, the cache)
    std::filesystem::path target;       // the same, for the file system
    std::string digest;                 // the listed digest text
    std::optional<std::uint64_t> size;  // the listed size, a hint
    // The list gave a size beyond kLargestListedSize (then `size` is none): a wrong list.
    std::optional<std::uint64_t> impossibleSize;
    std::optional<std::string> blocks;  // the block index's path on the server, when offered
    // False when the key names no file the launcher may hold (`refusal` says why): it is
    // given up at once, never requested, read or written.
    bool inside = false;
    std::optional<KeyRefusal> refusal;
    // The file's path inside the client folder, and what another key must differ in to
    // name another file (client_key.h); empty when refused.
    std::string relative;
    std::string identity;
    // The player's after its first install (the list says so): installed when missing,
    // never overwritten, never retired.
    bool playerOwned = false;
    // A file fetched ahead for the next version (held_files.h) is not put at the client
    // file's place: `target` is the held file, a patch reads the client file (`oldVersion`),
    // the cut body waits in `workFile`, and the server serves it at `downloadPath`.
    std::optional<std::filesystem::path> oldVersion;  // none: `target` holds the old version
    std::optional<std::filesystem::path> workFile;    // none: the partial file of the digest
    const char* downloadPath = kDownloadPath;

    // The partial file that keeps a cut download of this digest; none for a task that is
    // not inside or a digest that is no digest text. Worked out when asked: few tasks need
    // it, and a path kept for every listed file weighs on a large client.
    std::optional<std::filesystem::path> partial() const;
    // The bytes its partial file holds now, no more than the listed size.
    std::uint64_t bytesHeld() const;
    // What the listed size still needs beyond them; 0 when no size is listed.
    std::uint64_t bytesToFetch() const;
};

// The tasks for a file list, in the client folder of `install`: the largest first when the list
// gives sizes, else in the list's order. Every key goes through the one rule of client_key.h; keys
// that name the same file are one task, refused (SameFileAsAnother), named once.
std::vector<SyncTask> tasksFor(const FileList& list, const ClientInstall& install);

// Whether the task is the game executable, which is installed as a program.
bool isTheGame(const SyncTask& task);

// Whether a key of the list names the game executable: its digest decides then, and the
// launcher's own copy is not written.
bool namesTheGame(const std::vector<SyncTask>& tasks);
bool namesTheGame(const FileMap& files);

// Removes, of the work files `facts` found in the client folder, those that nothing will
// finish: partial files of a digest that is no longer listed for their file, and work
// files of a process that ended. A file another launcher is still writing stays.
void removeStaleWorkFiles(const std::vector<SyncTask>& tasks, const ClientFacts& facts);

}  // namespace launcher
