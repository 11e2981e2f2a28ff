#pragma once

// The server and its mirrors, as the downloads use them: in turn, so that the files spread
// over them; an origin that failed (no connection, no answer in time, 5xx) rests for a
// while with a backoff of its own instead of being tried file after file; an origin far
// slower than another is left for the next. The server is always kept as the last resort.
// And a patch or a download over them: one that an origin cannot serve goes on from the
// next.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/download/signed_download.h"
#include "platform/backoff.h"
#include "platform/mutex.h"

namespace launcher {

class Origins {
public:
    using Clock = std::chrono::steady_clock;

    // `server` and the mirrors besides it, and caches, each in one form (origin_address.h):
    // two spellings of one address, and the server named again, count once; the turn starts at
    // `firstTurn` (modulo their number). The clock is the real one unless a test gives its own.
    explicit Origins(const std::string& server, const std::vector<std::string>& mirrors = {},
                     const std::vector<std::string>& caches = {}, std::size_t firstTurn = 0,
                     Backoff backoff = {}, std::function<Clock::time_point()> now = nullptr);

    // The origins one download tries, in order: the caches not resting (they are there to
    // carry the bulk), then the others not resting, from the turn's next one on; then the
    // server, when it rests. Each call moves the turns on.
    std::vector<std::string> forDownload() EXCLUDES(mutex_);

    // Whether `origin` caches by address: asked without a signature.
    bool isCache(const std::string& origin) const EXCLUDES(mutex_);

    // A request to `origin` failed for a cause of the origin's own: it rests.
    void failed(const std::string& origin) EXCLUDES(mutex_);
    // `origin` served a body at `bytesPerSecond`: it is well again, and its pace is known.
    void served(const std::string& origin, std::uint64_t bytesPerSecond) EXCLUDES(mutex_);

    // Below this pace (bytes a second) a transfer from `origin` is left for another one: a
    // tenth of the best pace another origin gave lately; 0 while none did.
    std::uint64_t floorFor(const std::string& origin) const EXCLUDES(mutex_);

    // The origins that rest now, for the status line.
    std::vector<std::string> resting() const EXCLUDES(mutex_);
    std::size_t count() const EXCLUDES(mutex_);
    std::string server() const EXCLUDES(mutex_);

    // How much slower than the best other origin a transfer may go before it moves.
    static constexpr std::uint64_t kSlowerThanBest = 10;

private:
    struct Origin {
        std::string url;
        bool cache = false;
        int failures = 0;  // in a row
        Clock::time_point restsUntil{};
        std::uint64_t pace = 0;  // bytes a second, lately
    };
    Origin* find(const std::string& url) REQUIRES(mutex_);
    const Origin* find(const std::string& url) const REQUIRES(mutex_);

    const Backoff backoff_;
    std::function<Clock::time_point()> now_;
    mutable Mutex mutex_;
    std::vector<Origin> origins_ GUARDED_BY(mutex_);  // the server first
    std::size_t turn_ GUARDED_BY(mutex_) = 0;
    std::size_t cacheTurn_ GUARDED_BY(mutex_) = 0;
};

struct SyncRun;
struct SyncTask;

// A random start of the turn over the origins: in the launcher each sync starts at a
// random origin, so that a patch of one file does not send every player to the server
// first.
std::size_t randomOriginTurn();

// What came of a patch over the origins.
struct Patched {
    // The partial file for the download to install or go on with (the whole file's rest
    // when the patch was not built).
    std::optional<HandedPartial> built;
    // A cause that passes kept every origin from giving the index or the blocks: the
    // attempt waits for it, as a download does, keeping what was built.
    std::optional<Error> waitFor;
};

// The new version built from the old one, when the server offers a block index and an
// old version is there. An origin that cannot give its part hands the patch on to the
// next, keeping the blocks built; a cause that passes is waited for, as a download waits.
// The whole file is fetched only when no origin can give a usable index, or the player's
// side stops it (no block of the old version to reuse): it costs far more.
Patched patchFromOrigins(const SyncTask& task, SyncRun& run,
                         const std::vector<std::string>& origins,
                         const std::filesystem::path& partial, const std::stop_token& stop);

// Downloads the file (or its rest) from the origins in turn: one that cannot serve it for
// a cause it may have alone hands it on to the next, which continues the partial file.
DownloadOutcome downloadFromOrigins(const SyncTask& task, SyncRun& run,
                                    const std::vector<std::string>& origins,
                                    DownloadOptions options, std::optional<HandedPartial> built,
                                    const std::stop_token& stop);

}  // namespace launcher
