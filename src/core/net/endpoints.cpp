/*
 * Fetches the server's records and builds its download addresses. Each getter asks the client for
 * a path under baseUrl, sorts out transport errors, statuses and cut bodies in turn, and only then
 * parses or hands on the body. The version and the current file list share recordBody, which
 * tolerates odd statuses; the release and the next list insist on 200. Both file lists pass
 * through listOf.
 */
#include "core/net/endpoints.h"

#include "core/crypto/sha256.h"
#include "core/net/answer.h"
#include "core/net/percent_encoding.h"

namespace launcher {

namespace {

// The body of a plain GET to a path of the server, whatever its status but an answer that
// the server cannot serve now (5xx, 408, 429), which may pass.
Result<std::string> recordBody(const HttpClient& client, const char* path) {
    Result<Response> response = client.get(client.settings().baseUrl + path);
    if (!response.ok()) return response.error();
    const ResponseHead& head = response.value().head;
    // Only failing statuses stop here: a 503 is an error, while a 404's body still goes to the
    // parser, which decides whether it is a record.
    if (isFailingStatus(head.code))
        return answerError(head, std::string(path) + ": " + head.statusText);
    // Checked after the status, so a failing server is reported as such even when its body was
    // also cut short.
    if (!response.value().bodyError.ok()) return response.value().bodyError.error();
    return std::move(response.value().body);
}

}  // namespace

Result<LauncherVersion> getLauncherVersion(const HttpClient& client) {
    Result<std::string> body = recordBody(client, kVersionPath);
    if (!body.ok()) return body.error();
    return readLauncherVersion(body.value());
}

// The list read from `body`, with what names its bytes.
Result<FileList> listOf(const std::string& body) {
    Result<FileList> list = readFileList(body);
    if (!list.ok()) return list.error();
    // Digest and size come from the bytes as received, so lists that parse alike but are spaced
    // differently are still told apart.
    list.value().bodySha256 = digestOfBytes(body);
    list.value().bodySize = body.size();
    return list;
}

Result<ReleaseAnswer> getRelease(const HttpClient& client, const std::string& etag) {
    std::vector<std::string> headers;
    if (!etag.empty()) headers.push_back("If-None-Match: " + etag);
    Result<Response> response =
        client.get(client.settings().baseUrl + kReleasePath, kReleaseBodyLimit, nullptr, headers);
    if (!response.ok()) return response.error();
    const ResponseHead& head = response.value().head;
    // A 304 counts only if a tag was sent; the caller's own tag is handed back, so it can be used
    // for the next request. An unasked 304 falls to the error below.
    if (head.code == 304 && !etag.empty()) return ReleaseAnswer{"", etag, true};
    if (head.code != 200)
        return answerError(head, std::string(kReleasePath) + ": " + head.statusText);
    if (!response.value().bodyError.ok()) return response.value().bodyError.error();
    return ReleaseAnswer{std::move(response.value().body), head.etag, false};
}

Result<FileList> getFileList(const HttpClient& client) {
    Result<std::string> body = recordBody(client, kClientFilesPath);
    if (!body.ok()) return body.error();
    return listOf(body.value());
}

Result<std::optional<FileList>> getNextFileList(const HttpClient& client) {
    Result<Response> response = client.get(client.settings().baseUrl + kNextClientFilesPath);
    if (!response.ok()) return response.error();
    const ResponseHead& head = response.value().head;
    // An empty optional is a success: the caller can tell that no next version is announced from a
    // failure to find out.
    if (codeOfStatus(head.code) == ErrorCode::NotOnServer) return std::optional<FileList>();
    if (head.code != 200)
        return answerError(head, std::string(kNextClientFilesPath) + ": " + head.statusText);
    if (!response.value().bodyError.ok()) return response.value().bodyError.error();
    Result<FileList> list = listOf(response.value().body);
    if (!list.ok()) return list.error();
    return std::optional<FileList>(std::move(list.value()));
}

std::string encodeQueryValue(std::string_view value) {
    // The predicate picks the bytes left as they are. The byte is unsigned, so those of a
    // non-ASCII letter lie above every range and are encoded. "/" stays readable: "a/b&c" becomes
    // "a/b%26c".
    return percentEncoded(value, [](unsigned char byte) {
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                          byte == '_' || byte == '~';
        return unreserved || byte == '/';
    });
}

std::string downloadUrl(const std::string& baseUrl, std::string_view key, const char* path) {
    // Only the key is encoded; baseUrl and path go in as given, so they must already be valid in
    // an address.
    return baseUrl + path + "?" + kDownloadFileParameter + "=" + encodeQueryValue(key);
}

}  // namespace launcher
