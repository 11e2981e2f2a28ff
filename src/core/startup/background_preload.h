#pragma once

// The pre-load of an announced next client version, behind the player's own work: started
// once the client is whole and Play enabled, stopped while "Проверить файлы" runs and
// started again after it.

#include <string>
#include <thread>
#include <vector>

#include "core/net/http_client.h"
#include "core/net/records.h"
#include "core/sync/preload.h"
#include "platform/mutex.h"

namespace launcher {

class BackgroundPreload {
public:
    BackgroundPreload(const HttpClient& client, PreloadView& view, PreloadOptions options = {})
        : client_(client), view_(view), options_(std::move(options)) {}
    ~BackgroundPreload() { stop(); }
    BackgroundPreload(const BackgroundPreload&) = delete;
    BackgroundPreload& operator=(const BackgroundPreload&) = delete;

    // Starts it afresh beside the client that `current` now describes, whole; one under
    // way is stopped first. `mirrors`: the version record's.
    void start(FileList current, std::vector<std::string> mirrors);
    // Stops it and returns once its downloads have ended (their partial files kept).
    void stop();

private:
    void stopLocked() REQUIRES(mutex_);

    const HttpClient& client_;
    PreloadView& view_;
    const PreloadOptions options_;
    Mutex mutex_;
    std::jthread thread_ GUARDED_BY(mutex_);
};

}  // namespace launcher
