#pragma once

// The server's records (version, file list, news) as the launcher reads them: bounded in
// size and nesting, with unknown keys ignored.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace launcher {

struct LauncherVersion {
    std::string Version;    // "version"
    std::string URL;        // "url"
    std::string Sha256;     // "sha256": the build's digest text, when the server sends it
    std::string Signature;  // "signature": base64 Ed25519 over "<version>\n<sha256>"
    // "mirrors": further origins of the downloads and block indexes, each serving the same
    // paths under the same signing key ("https://host[:port][/path]", no trailing slash).
    // A hint like the list's "sizes": what is not such an origin is left out, and a list
    // longer than kMaxMirrors is no list of ours (then none is used).
    std::vector<std::string> Mirrors;

    bool operator==(const LauncherVersion&) const = default;
};

// "https://host[:port][/path]" and nothing else: no user information (the launcher would
// send it as credentials), query, fragment, escapes or blanks; the host a name or an IP.
bool isPlainOrigin(std::string_view origin);

inline constexpr std::size_t kMaxMirrors = 32;
inline constexpr std::size_t kMaxMirrorLength = 2048;

// Client file path (relative to the client folder, as the download key) -> digest text.
using FileMap = std::map<std::string, std::string>;

// Client file path -> byte count.
using SizeMap = std::map<std::string, std::uint64_t>;

struct FileList {
    std::optional<FileMap> Files;  // "files"; empty when missing or null
    // "sizes": a hint only (the digest decides), which older servers do not send; left
    // empty when missing, and a value that is not a byte count is left out.
    SizeMap Sizes;
    // "blocks": where the block index of a listed file's version lies (a path on the
    // server, from "/"), for fetching only what changed; a hint like "sizes".
    FileMap Blocks;
    // "player_owned": keys of files that are the player's once installed (a settings file
    // the operators seed): installed when missing, never overwritten or retired. A hint
    // older launchers ignore.
    std::set<std::string> PlayerOwned;
    // The digest text and length of the exact bytes the list was read from (set by the
    // requests of endpoints.h), which a release names.
    std::string bodySha256;
    std::uint64_t bodySize = 0;
};

struct NewsItem {
    std::string Title;    // "title"
    std::string Content;  // "content"
    std::string Img;      // "img"

    bool operator==(const NewsItem&) const = default;
};

// Read an answer body into a record. Only the first complete JSON value is read. A key
// fills the field of exactly that name, else one equal but for letter case; null leaves a
// field empty; a value of another type anywhere under a named key fails the whole record
// (BadAnswer), and so does nesting deeper than kMaxJsonDepth (bounded_json.h) anywhere in the
// value.
Result<LauncherVersion> readLauncherVersion(std::string_view body);
Result<FileList> readFileList(std::string_view body);
Result<std::vector<NewsItem>> readNewsList(std::string_view body);

}  // namespace launcher
