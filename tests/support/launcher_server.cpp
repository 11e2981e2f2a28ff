/*
 * Answers the launcher's requests from the fixture's members, read anew at each request, so a test
 * steers the server by changing them. Only the release text has a lock; the failure and download
 * counters are atomic, while the files and the other bodies are read bare and should change only
 * when no request is running. signedRelease makes the text that setRelease publishes.
 */
#include "support/launcher_server.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "core/crypto/ed25519.h"
#include "core/crypto/hmac.h"
#include "core/crypto/sha256.h"

namespace launcher::test {

std::string sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finishHex();
}

// The release holds only the digest and size of `list`, so pass exactly the text that is served,
// as listBody() gives it; one byte more and the two no longer agree. `next` likewise enters as
// digest and size.
std::string signedRelease(const std::string& privatePem, std::uint64_t number,
                          const std::string& list, ReleaseBuild build,
                          std::optional<std::string> next) {
    Release r;
    r.number = number;
    r.expires = std::time(nullptr) + 86400;
    r.clientFiles = {sha256Hex(list), list.size()};
    r.launcher = std::move(build);
    if (next) r.next = NamedRecord{sha256Hex(*next), next->size()};
    ReleaseEnvelope envelope{.document = writeRelease(r)};
    (void)signEnvelope(envelope, ed25519PublicKeyHexOfPrivate(privatePem).valueOr(""), privatePem);
    return writeEnvelope(envelope);
}

void LauncherServerFixture::setRelease(std::string envelope) {
    std::lock_guard lock(releaseMutex);
    releaseBody = std::move(envelope);
}

// A JSON object keeps its keys sorted, so the same files give the same text each time, and a
// digest taken earlier still fits what is served later.
std::string LauncherServerFixture::listBody() const {
    if (!fileListBody.empty()) return fileListBody;
    nlohmann::json list = nlohmann::json::object();
    for (const auto& [key, content] : files) list[key] = sha256Hex(content);
    return nlohmann::json{{"files", list}}.dump();
}

void LauncherServerFixture::startLauncherServer() {
    server.http().Get(kReleasePath, [this](const httplib::Request& req, httplib::Response& res) {
        // Held for the whole answer, so that the tag and the body belong to the same release.
        std::lock_guard lock(releaseMutex);
        if (releaseBody.empty()) {
            res.status = 404;
            return;
        }
        const std::string tag = "\"" + sha256Hex(releaseBody).substr(0, 16) + "\"";
        res.set_header("ETag", tag);
        // A request without the header gives an empty string, which never equals the quoted tag,
        // so it gets the full body.
        if (req.get_header_value("If-None-Match") == tag) {
            res.status = 304;
            return;
        }
        res.set_content(releaseBody, "application/json");
    });
    server.http().Get(kVersionPath, [this](const httplib::Request&, httplib::Response& res) {
        // With 2 set, the requests see 2, 1 and 0: two answers of 503, then the record. The count
        // goes on below zero, which still means no failure.
        if (versionFailures-- > 0) {
            res.status = 503;
            return;
        }
        std::string body = versionBody;
        if (body.empty())
            body = nlohmann::json{{"version", LAUNCHER_TEST_VERSION}, {"url", ""}}.dump();
        res.set_content(body, "application/json");
    });
    server.http().Get(kClientFilesPath, [this](const httplib::Request&, httplib::Response& res) {
        if (listFailures-- > 0) {
            res.status = 503;
            return;
        }
        res.set_content(listBody(), "application/json");
    });
    server.http().Get(std::string(kFilesPath) + "([0-9a-f]{64})",
                      [this](const httplib::Request& req, httplib::Response& res) {
                          // Files are found by content, not by key; where two keys hold the same
                          // bytes, the first match serves for both.
                          for (const auto& [key, content] : files) {
                              if (sha256Hex(content) != req.matches[1]) continue;
                              res.set_content(content, "application/octet-stream");
                              return;
                          }
                          res.status = 404;
                      });
    server.http().Get(kDownloadPath, [this](const httplib::Request& req, httplib::Response& res) {
        int now = ++inFlight;
        // Raises the peak without losing a higher one from another thread. Say now is 3 and seen
        // is 1, but another thread has just stored 2: the exchange fails, loads 2 into seen, and
        // the next round stores 3.
        for (int seen = maxInFlight; now > seen && !maxInFlight.compare_exchange_weak(seen, now);) {
        }
        // The peak is tested, not the present count, so once it has been reached later downloads
        // pass at once; with 0 nothing is held.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             maxInFlight < holdUntilInFlight && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(downloadDelay);
        std::string ts = req.get_header_value(kTimestampHeader);
        // A wrong signature is only counted and the file is sent anyway; a test has to look at
        // badSignatures.
        if (req.get_header_value(kSignatureHeader) != hmacSha256Hex(kTestSigningKey, ts))
            ++badSignatures;
        auto it = files.find(req.get_param_value("file"));
        if (it == files.end()) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        } else {
            res.set_content(it->second, "application/octet-stream");
        }
        --inFlight;
    });
    // Comes last, so that every route is in place before the first request.
    startServer();
}

}  // namespace launcher::test
