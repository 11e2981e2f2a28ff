#pragma once

// The files fetched ahead for the announced next client version, beside their targets:
//   .<name>.<16 hex digits of the next digest>.next        verified and whole
//   .<name>.<16 hex digits of the next digest>.next.part   under way, continued later
// Neither is a work file of the current version's sync: it never takes or removes them.
// At the switch a start makes each one the partial file of its entry, so a whole one is
// checked and put in place with one rename and one cut short is continued.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace launcher {

class ClientFacts;
class DigestCache;
struct SyncTask;

// The whole held file of `target`'s version with this digest; none for a digest that is
// no digest text.
std::optional<std::filesystem::path> heldFilePath(const std::filesystem::path& target,
                                                  std::string_view digest);
// Where it grows until it is whole and verified.
std::optional<std::filesystem::path> heldPartPath(const std::filesystem::path& target,
                                                  std::string_view digest);
// True for the names of either.
bool isHeldFileName(std::string_view name);
// The partial file of the current version's sync that the held file `held` stands for
// (the same name, folder and digest tag).
std::filesystem::path partialOfHeld(const std::filesystem::path& held);
// Whether `held` is whole (".next") rather than under way (".next.part").
bool isWholeHeldFile(const std::filesystem::path& held);

// At a start: each held file of a listed version becomes that entry's partial file
// (`facts` learns it as a work file); a whole one, once its digest is verified (`verified`
// asked first), replaces a partial file there, and one that fails it is removed; one under
// way is left when a partial file is there already. How many whole ones were taken.
std::size_t adoptHeldFiles(const std::vector<SyncTask>& tasks, ClientFacts& facts,
                           DigestCache* verified = nullptr);

}  // namespace launcher
