#pragma once

#include <optional>
#include <string>

#include "core/net/http_client.h"
#include "core/net/protocol.h"
#include "core/net/records.h"

namespace launcher {

// The server's version record. Any readable body is the answer, whatever its status, but
// for an answer that the server cannot serve now (answer.h: ServerError, ServerBusy). The
// error says why there is none.
Result<LauncherVersion> getLauncherVersion(const HttpClient& client);

// The server's file list: the mapping (none when the answer has no "files") and the
// sizes it may give.
Result<FileList> getFileList(const HttpClient& client);

// The signed download address of a file-list key. The key goes in as the server sent it,
// except for bytes that cannot stand in a request line (blanks, controls, non-ASCII),
// which are percent-encoded.
std::string downloadUrl(const std::string& baseUrl, std::string_view key);

}  // namespace launcher
