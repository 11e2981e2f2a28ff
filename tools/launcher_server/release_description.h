#pragma once

// What the operator said about a release besides its client: the launcher build it
// offers, the mirrors and caches, how long it holds. Kept with each release and carried
// from the live one to the next, so that nothing said once needs saying again.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"

namespace launcher::server {

struct ServerOptions;

inline constexpr int kDefaultExpiresDays = 180;

struct ReleaseDescription {
    std::string version;   // the launcher version the server offers
    std::string buildUrl;  // where launchers of another version fetch it; empty: none
    // The build's bytes on this machine, when it is not under the static folder the URL
    // names (a file elsewhere); empty: found there.
    std::string buildFile;
    std::string buildSha256;  // its digest, as last computed
    std::vector<std::string> mirrors;
    std::vector<std::string> caches;
    int expiresDays = kDefaultExpiresDays;
    // Client files that become the player's once installed (list field "player_owned").
    std::vector<std::string> playerOwned;
    // The release folder ("releases/N") whose client this one announces; empty: none.
    std::string announces;

    bool operator==(const ReleaseDescription&) const = default;
};

// The description kept in `file`; the defaults (this tree's launcher version, nothing
// else) when there is none. An error when it is there but unreadable.
Result<ReleaseDescription> readDescription(const std::filesystem::path& file);
Status writeDescription(const std::filesystem::path& file, const ReleaseDescription& d);

// `base` with what the command line says: a version and build given replace the ones
// before, mirrors, caches and the player's files are added (--mirror, --cache,
// --player-owned) or dropped (--drop-mirror, --drop-cache, --drop-player-owned), an expiry
// given replaces the one before.
ReleaseDescription applyOptions(ReleaseDescription base, const ServerOptions& o);

}  // namespace launcher::server
