/*
 * Builds the launcher API addresses from the configured base URL and turns the answers into
 * records. Both getters treat a failed request, a body that broke off and an unreadable body
 * alike, so a caller cannot tell these cases apart.
 */
#include "server/endpoints.h"

namespace launcher {

LauncherVersion getLauncherVersion(const HttpClient& client) {
    Result<Response> response = client.get(client.settings().baseUrl + kVersionPath);
    if (!response.ok() || response.value().bodyError) return {};
    return readLauncherVersion(response.value().body).value_or(LauncherVersion{});
}

std::optional<FileMap> getFileList(const HttpClient& client) {
    Result<Response> response = client.get(client.settings().baseUrl + kClientFilesPath);
    if (!response.ok() || response.value().bodyError) return std::nullopt;
    std::optional<FileList> list = readFileList(response.value().body);
    if (!list) return std::nullopt;
    return std::move(list->Files);
}

std::string downloadUrl(const std::string& baseUrl, std::string_view key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = baseUrl + kDownloadPath;
    for (char c : key) {
        auto byte = static_cast<unsigned char>(c);
        // A space becomes "%20" and the UTF-8 byte 0xD0 becomes "%D0". A '%' passes through, so a
        // key that already holds escapes is not encoded twice.
        if (byte <= 0x20 || byte >= 0x7F) {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0x0F];
        } else {
            url += c;
        }
    }
    return url;
}

}  // namespace launcher
