#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client_index.h"
#include "platform/error.h"
#include "server_options.h"

namespace launcher::server {

// The build that --build-url names when it lies under --static: the URL's path taken
// inside the static folder. None when there is no such file.
std::optional<std::filesystem::path> buildFile(const ServerOptions& o);

// The version record: "version" and "url", and for a build served from --static its
// "sha256"; with --update-signing-key also "signature" (base64 Ed25519 over
// "<version>\n<sha256>"). Fails when a signing key is given but there is no build to sign.
Result<std::string> versionRecord(const ServerOptions& o);

// The client file list: {"files": {key: digest text}, "sizes": {key: bytes}, "blocks":
// {key: path of the block index}}, the last for files that have an index.
std::string clientFilesRecord(const FileIndex& index);

// The files of a client folder (`which`: "client", "next client"), or the lines naming
// those no launcher could fetch.
Result<FileIndex> indexForExport(const std::filesystem::path& clientDir, const std::string& which);

// The news list as the operator wrote it, or "[]".
std::string newsRecord(const ServerOptions& o);

// What is wrong with the launcher build the options announce, before any launcher acts on
// it. `errors`: the announcement would stop every player (a build under --static that is
// not there; another launcher version with no build to fetch). `warnings`: it would work
// but unsafely (no digest written, no signature).
struct AnnouncementReview {
    std::vector<std::string> errors, warnings;
};
AnnouncementReview reviewAnnouncement(const ServerOptions& o);

// Writes the three records into o.exportDir as version.json, client-files.json and
// news.json, each replaced whole, so a web server never serves a half-written one, and
// the block indexes as blocks/<digest text> (one per file version: kept ones never change).
// With o.nextClientDir also the next version's list as next-client-files.json (after its
// block indexes); without, an earlier announcement there is withdrawn (removed).
Status exportRecords(const ServerOptions& o);

}  // namespace launcher::server
