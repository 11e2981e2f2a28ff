/*
 * Plays the launcher's server from the fixture's own members: a version record, a list of file
 * digests and the file bodies. Tests change those members, and the handlers read them again on
 * each request. An empty versionBody or fileListBody makes the handler build the default answer.
 * The handlers are registered first and the server starts last.
 */
#include "support/launcher_server.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "core/crypto/hmac.h"
#include "core/crypto/sha256.h"

namespace launcher::test {

std::string sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finishHex();
}

void LauncherServerFixture::startLauncherServer() {
    server.http().Get(kVersionPath, [this](const httplib::Request&, httplib::Response& res) {
        // With versionFailures at 2, the tests see 2 and 1, so two requests get 503 and the third,
        // seeing 0, is answered.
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
        std::string body = fileListBody;
        if (body.empty()) {
            nlohmann::json list = nlohmann::json::object();
            for (const auto& [key, content] : files) list[key] = sha256Hex(content);
            body = nlohmann::json{{"files", list}}.dump();
        }
        res.set_content(body, "application/json");
    });
    server.http().Get(kDownloadPath, [this](const httplib::Request& req, httplib::Response& res) {
        int now = ++inFlight;
        // Raises maxInFlight to `now` without a lock: a failed exchange reloads `seen`, and the
        // loop ends once the stored peak is at least `now`.
        for (int seen = maxInFlight; now > seen && !maxInFlight.compare_exchange_weak(seen, now);) {
        }
        // Compares the peak, not the current count, so once enough downloads have overlapped,
        // later ones are not held; a limit of 0 holds none.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             maxInFlight < holdUntilInFlight && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(downloadDelay);
        std::string ts = req.get_header_value(kTimestampHeader);
        // A wrong signature is only counted and the download is still answered, so a test must
        // look at badSignatures.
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
    startServer();
}

}  // namespace launcher::test
