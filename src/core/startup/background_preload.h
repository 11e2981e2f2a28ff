#pragma once

// The pre-load of an announced next client version, behind the player's own work: started
// once the client is whole and Play enabled, stopped while "Проверить файлы" runs and
// started again after it. While the window stays open it comes back every 15 to 30
// minutes, so that an announcement made meanwhile is fetched ahead too.

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/net/http_client.h"
#include "core/net/records.h"
#include "core/sync/preload.h"
#include "platform/mutex.h"

namespace launcher {

// How the pre-load comes back to the server while the window is open.
struct PreloadPolling {
    // The wait before it asks again: 15 to 30 minutes, spread so that the players of one
    // server do not all ask at once.
    std::function<std::chrono::milliseconds()> interval = nullptr;
    // Waits that long; true when stopped first. Tests pass their own time.
    std::function<bool(std::chrono::milliseconds, const std::stop_token&)> wait = nullptr;
};

// 15 to 30 minutes, at random.
std::chrono::milliseconds randomPollInterval();

// What the next version is now, asked again: the announcement of a release that changed,
// or none when nothing changed (one small answer) or nothing could be had.
using AskAgain = std::function<std::optional<Announcement>(const std::stop_token&)>;

// What a pre-load starts from: the client as it is whole now.
struct PreloadStart {
    FileList current;
    FileSources sources;
    Announcement announcement;
    // None: every later round asks the server's announcement afresh (a build that checks
    // no release).
    AskAgain askAgain = nullptr;
    ClientInstall install;  // where the client is
};

class BackgroundPreload {
public:
    BackgroundPreload(const HttpClient& client, PreloadView& view, PreloadOptions options,
                      PreloadPolling polling = {});
    ~BackgroundPreload() { stop(); }
    BackgroundPreload(const BackgroundPreload&) = delete;
    BackgroundPreload& operator=(const BackgroundPreload&) = delete;

    // Starts it afresh beside the client that `start.current` now describes, whole; one
    // under way is stopped first.
    void start(PreloadStart start);
    // Stops it and returns once its downloads have ended (their partial files kept).
    void stop();

private:
    void run(const PreloadStart& start, const std::stop_token& stop) const;
    void stopLocked() REQUIRES(mutex_);

    const HttpClient& client_;
    PreloadView& view_;
    const PreloadOptions options_;
    const PreloadPolling polling_;
    Mutex mutex_;
    std::jthread thread_ GUARDED_BY(mutex_);
};

}  // namespace launcher
