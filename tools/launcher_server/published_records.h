#pragma once

// The records a release is served as: the release document (release.json) and, derived
// from the same facts, the records launchers read today (version.json, client-files.json,
// next-client-files.json, news.json) and the block indexes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client_index.h"
#include "core/release/release.h"
#include "platform/error.h"
#include "release_description.h"
#include "server_options.h"

namespace launcher::server {

// The file that holds the build the description offers: `buildFile`, or the URL's path
// taken inside `staticDir`. None when there is no such file.
std::optional<std::filesystem::path> buildFileOf(const ReleaseDescription& d,
                                                 const std::filesystem::path& staticDir);

// What is wrong with the launcher build a description offers, before any launcher acts on
// it. `errors`: the release would stop every player (another launcher version with no
// build; with `needsDigest`, a build whose digest cannot be known); `warnings`: it would
// work but unsafely.
struct AnnouncementReview {
    std::vector<std::string> errors, warnings;
};
AnnouncementReview reviewAnnouncement(const ReleaseDescription& d,
                                      const std::filesystem::path& staticDir,
                                      bool needsDigest = true);

// The description with the digest of the build it offers, computed from its bytes where
// they are here (else the one known before); an error when a build is offered whose
// digest cannot be known.
Result<ReleaseDescription> withBuildDigest(ReleaseDescription d,
                                           const std::filesystem::path& staticDir);

// The version record older launchers read: "version", "url", "sha256", "mirrors", and with
// a release key the "signature" over "<version>\n<sha256>" they check.
Result<std::string> versionRecord(const ReleaseDescription& d, const std::string& releaseKeyPem);

// The client file list: {"files": {key: digest text}, "sizes": {key: bytes}, "blocks":
// {key: path of the block index}}, the last for files that have an index, and
// "player_owned": [key] for those of `playerOwned` it lists.
std::string clientFilesRecord(const FileIndex& index,
                              const std::vector<std::string>& playerOwned = {});

// The files of a client folder (`which`: "client", "next client"), or the lines naming
// those no launcher could fetch.
Result<FileIndex> indexForExport(const std::filesystem::path& clientDir, const std::string& which);

// The news list as the operator wrote it, or "[]".
std::string newsRecord(const std::filesystem::path& newsFile);

// Everything one release is published from.
struct Publication {
    FileIndex client;
    std::optional<FileIndex> next;   // the next client version announced
    ReleaseDescription description;  // with the build's digest
    std::uint64_t number = 1;
    std::string news = "[]";
    std::vector<KeyLink> keys;  // the rotations so far, carried
    std::string releaseKeyPem;  // signs the release and the build record; empty: unsigned
    std::string rootKeyHex;     // the key launchers are built with; empty: the signer's
    std::int64_t now = 0;       // the expiry counts from it
};

// The release document of a publication and the records it names, as served.
struct PublishedRecords {
    std::string release;  // the envelope: release.json
    std::string version;
    std::string clientFiles;
    std::optional<std::string> nextClientFiles;
};
Result<PublishedRecords> publish(const Publication& p);

// Writes a publication into `contentDir`: the block indexes first, then the lists, the
// news, the version record and last the release, each replaced whole; without a next
// version an earlier announcement there is withdrawn.
Status writeContent(const std::filesystem::path& contentDir, const Publication& p);

// The release already in `contentDir` (release.json), when there is one.
std::optional<ReleaseEnvelope> releaseIn(const std::filesystem::path& contentDir);

// The key (PEM or hex) in `file`, as raw hex; empty when no file is named.
Result<std::string> publicKeyHexIn(const std::filesystem::path& file);

// --export: the records of o.clientDir (and o.nextClientDir) into o.exportDir, the
// description kept there carried and changed by the options, numbered one above the
// release there (or o.releaseNumber), with the files by digest in the store.
Status exportRecords(const ServerOptions& o);

}  // namespace launcher::server
