/*
 * Builds the GET requests for files, either plain or with a timestamp and its signature in the
 * headers.
 */
#include "core/net/signed_request.h"

#include "core/crypto/hmac.h"
#include "core/net/protocol.h"

namespace launcher {

StreamRequest signedRequest(const std::string& key, const std::string& url, std::int64_t signedAt) {
    // One text serves as both header value and signed message; formatting it twice could let the
    // two differ and the signature fail.
    std::string timestamp = std::to_string(signedAt);
    StreamRequest request{.url = encodeUrlBytes(url)};
    request.originHeaders = {std::string(kTimestampHeader) + ": " + timestamp,
                             std::string(kSignatureHeader) + ": " + hmacSha256Hex(key, timestamp)};
    return request;
}

StreamRequest fileRequest(const HttpClient& client, const std::string& url, bool sign,
                          std::int64_t signedAt) {
    if (sign) return signedRequest(client.settings().signingKey, url, signedAt);
    return StreamRequest{.url = encodeUrlBytes(url)};
}

}  // namespace launcher
