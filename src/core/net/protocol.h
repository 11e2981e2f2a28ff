#pragma once

#include <cstdint>

namespace launcher {

// The launcher's protocol, as the launcher speaks it and the reference server answers it.

// The release (core/release/release.h): what the server offers as one signed document.
inline constexpr const char* kReleasePath = "/api/launcher/release";
inline constexpr const char* kVersionPath = "/api/launcher/version";
inline constexpr const char* kClientFilesPath = "/api/launcher/client-files";
inline constexpr const char* kNewsPath = "/api/launcher/news";
inline constexpr const char* kDownloadPath = "/api/launcher/download";
inline constexpr const char* kDownloadFileParameter = "file";
// Followed by the digest text of a file version: that file, whichever release holds it;
// the same bytes at the same address for ever, so caches may keep them.
inline constexpr const char* kFilesPath = "/api/launcher/files/";
// Followed by the digest text of a file version: that version's block index.
inline constexpr const char* kBlocksPath = "/api/launcher/blocks/";
// The next client version, when the operators announce it ahead of the switch: its file
// list (in the file list's format; 404 while none is announced) and its files, signed like
// every download. Launchers fetch what changes in the background and put it in place at
// the switch.
inline constexpr const char* kNextClientFilesPath = "/api/launcher/next-client-files";
inline constexpr const char* kNextDownloadPath = "/api/launcher/next-download";

// A signed download carries the time in whole seconds since 1970 and the HMAC-SHA256 of
// that text under the shared key, as 64 lowercase hexadecimal characters.
inline constexpr const char* kTimestampHeader = "X-Timestamp";
inline constexpr const char* kSignatureHeader = "X-Signature";
// How far the timestamp may lie from the server's clock.
inline constexpr std::int64_t kSignatureWindowSeconds = 300;

}  // namespace launcher
