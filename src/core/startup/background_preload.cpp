/*
 * Keeps at most one preload thread: start() and stop() both go through stopLocked(), which ends
 * and joins the earlier thread while the mutex is held.
 */
#include "core/startup/background_preload.h"

namespace launcher {

void BackgroundPreload::start(FileList current, std::vector<std::string> mirrors) {
    MutexLock lock(mutex_);
    stopLocked();
    PreloadOptions options = options_;
    options.mirrors = std::move(mirrors);
    thread_ = std::jthread([this, current = std::move(current),
                            options = std::move(options)](const std::stop_token& stop) {
        preloadNextVersion(client_, current, options, view_, stop);
    });
}

void BackgroundPreload::stop() {
    MutexLock lock(mutex_);
    stopLocked();
}

void BackgroundPreload::stopLocked() {
    // A thread never started or already joined is not joinable, so stopping twice is harmless.
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

}  // namespace launcher
