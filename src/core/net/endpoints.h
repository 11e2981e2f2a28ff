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

// The server's release (core/release), as served: none while the server publishes none
// (404, 410, as a NotOnServer error); an answer that cannot serve now (5xx, 408, 429) is
// an error that may pass. `etag`: the tag of the last answer, asked with If-None-Match;
// an unchanged release then comes back empty (304).
struct ReleaseAnswer {
    std::string body;
    std::string etag;
    bool unchanged = false;
};
Result<ReleaseAnswer> getRelease(const HttpClient& client, const std::string& etag = "");

// The server's file list: the mapping (none when the answer has no "files") and the
// sizes it may give.
Result<FileList> getFileList(const HttpClient& client);

// The next client version's file list, when the operators announce one: none while the
// server has none (404, 410); an error when it cannot be had or read.
Result<std::optional<FileList>> getNextFileList(const HttpClient& client);

// The signed download address of a file-list key (`path`: kNextDownloadPath for the
// announced next version's files): every byte of the key but the
// unreserved ones and "/" percent-encoded (UTF-8 bytes), so that the server, which decodes
// the query once, gets the key whole (a key with "&", "#", "%" or "+" included) and no key
// adds a parameter of its own.
std::string downloadUrl(const std::string& baseUrl, std::string_view key,
                        const char* path = kDownloadPath);

// `value` percent-encoded for a query: all but ASCII letters, digits, "-._~" and "/".
std::string encodeQueryValue(std::string_view value);

}  // namespace launcher
