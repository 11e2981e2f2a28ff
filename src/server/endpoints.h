#pragma once

#include <optional>
#include <string>

#include "server/http_client.h"
#include "server/records.h"

namespace launcher {

inline constexpr const char* kVersionPath = "/api/launcher/version";
inline constexpr const char* kClientFilesPath = "/api/launcher/client-files";
inline constexpr const char* kNewsPath = "/api/launcher/news";
inline constexpr const char* kDownloadPath = "/api/launcher/download?file=";

// The server's version record; the empty record when there is no usable answer. The
// status code is not looked at.
LauncherVersion getLauncherVersion(const HttpClient& client);

// The server's file list; none when there is no usable answer or no "files" in it.
std::optional<FileMap> getFileList(const HttpClient& client);

// The signed download address of a file-list key. The key goes in as the server sent it,
// except for bytes that cannot stand in a request line (blanks, controls, non-ASCII),
// which are percent-encoded.
std::string downloadUrl(const std::string& baseUrl, std::string_view key);

}  // namespace launcher
