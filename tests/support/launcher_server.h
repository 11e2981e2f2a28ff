#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "core/net/endpoints.h"
#include "core/release/release.h"
#include "support/server_fixture.h"

namespace launcher::test {

// A test server that speaks the launcher's protocol from in-memory content: the version
// record, the file list and signed downloads (signature checked, requests in flight
// counted, each answer held back a little so that downloads overlap).
class LauncherServerFixture : public ServerFixture {
protected:
    // The handlers read this fixture's members, so the server stops before they go (a late
    // request once read `files` freed); the client first, as its open connections would
    // hold the stop.
    ~LauncherServerFixture() override {
        client.reset();
        server.stop();
    }

    void startLauncherServer();

    std::string versionBody;   // defaults to this build's version
    std::string fileListBody;  // defaults to the list of `files` with their digests
    // The release served at kReleasePath (an envelope's text); empty: 404, none published.
    // Guarded: a test may change it while the launcher runs.
    void setRelease(std::string envelope);
    // The list served (fileListBody, or the one made of `files`), as a release names it.
    std::string listBody() const;
    std::map<std::string, std::string> files;  // key -> body served for it
    std::chrono::milliseconds downloadDelay{30};
    // When set, downloads are held (up to 10 s) until this many were in flight at once, so
    // that a test of the limit does not hang on the machine's speed.
    std::atomic<int> holdUntilInFlight{0};
    // The first this many requests for the version record and for the file list are
    // answered 503, as an overloaded server does.
    std::atomic<int> versionFailures{0};
    std::atomic<int> listFailures{0};

    std::mutex releaseMutex;
    std::string releaseBody;  // under releaseMutex

    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::atomic<int> badSignatures{0};
};

std::string sha256Hex(std::string_view bytes);

// A release signed by `privatePem` (a key with no rotation) that names `list` and the
// launcher build `build` (version, url, sha256), numbered `number`, expiring in a day.
std::string signedRelease(const std::string& privatePem, std::uint64_t number,
                          const std::string& list, ReleaseBuild build = {LAUNCHER_TEST_VERSION},
                          std::optional<std::string> next = std::nullopt);

}  // namespace launcher::test
