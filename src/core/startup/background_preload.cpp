/*
 * Runs the pre-load on a thread of its own: one round at once, then a random wait before each
 * further one, until stopped. start() and stop() both go through stopLocked(), so two such threads
 * do not overlap. Each run works on its own copy of the options and keeps in it the announcement
 * it last acted on.
 */
#include "core/startup/background_preload.h"

#include <random>

#include "platform/stoppable_sleep.h"

namespace launcher {

std::chrono::milliseconds randomPollInterval() {
    std::mt19937 random(std::random_device{}());
    using std::chrono::minutes;
    auto shortest = std::chrono::duration_cast<std::chrono::milliseconds>(minutes(15));
    auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(minutes(30));
    // Both ends are included: 900,000 to 1,800,000 ms.
    return std::chrono::milliseconds(
        std::uniform_int_distribution<std::int64_t>(shortest.count(), longest.count())(random));
}

BackgroundPreload::BackgroundPreload(const HttpClient& client, PreloadView& view,
                                     PreloadOptions options, PreloadPolling polling)
    : client_(client), view_(view), options_(std::move(options)), polling_(std::move(polling)) {}

void BackgroundPreload::start(PreloadStart start) {
    MutexLock lock(mutex_);
    // The old thread is joined before a new one uses the same client_ and view_. This happens with
    // mutex_ held, so run() must not take it.
    stopLocked();
    thread_ = std::jthread(
        [this, start = std::move(start)](const std::stop_token& stop) { run(start, stop); });
}

void BackgroundPreload::run(const PreloadStart& start, const std::stop_token& stop) const {
    PreloadOptions options = options_;
    options.sources = start.sources;
    options.announcement = start.announcement;
    auto interval = polling_.interval ? polling_.interval : randomPollInterval;
    auto wait = polling_.wait ? polling_.wait
                              : [](std::chrono::milliseconds pause, const std::stop_token& s) {
                                    return sleepUnlessStopped(pause, s);
                                };
    for (bool again = true; !stop.stop_requested();) {
        if (again) preloadNextVersion(client_, start.install, start.current, options, view_, stop);
        if (wait(interval(), stop)) return;
        again = true;
        if (start.askAgain) {
            std::optional<Announcement> now = start.askAgain(stop);
            // None, or the same announcement, skips the next pre-load and only waits again;
            // without askAgain every round pre-loads.
            again = now && *now != options.announcement;
            if (now) options.announcement = *now;
        }
    }
}

void BackgroundPreload::stop() {
    MutexLock lock(mutex_);
    stopLocked();
}

void BackgroundPreload::stopLocked() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

}  // namespace launcher
