#pragma once

#include <functional>
#include <string>
#include <utility>

namespace launcher {

// What the file sync shows: the window carries each call out on the UI thread, in the
// order the calls were made; tests record them.
class SyncView {
public:
    virtual ~SyncView() = default;

    // The progress bar's value, 0 to 1, and what it stands for while bytes flow ("120 из
    // 340 МБ · осталось ~1 мин"; empty for nothing).
    virtual void setProgress(double value, std::string detail) = 0;
    // "1.2 MB/s" each second; empty while the sync waits for the player alone.
    virtual void setSpeedText(std::string text) = 0;
    // Why the sync is not done yet (empty: nothing to say). With `retry`, the player is
    // offered another try, which calls it (on the UI thread).
    virtual void setStatus(std::string text, std::function<void()> retry) = 0;
    // A status that counts down to the next try; `now` ends the wait at once.
    virtual void setWaitStatus(std::string text, std::function<void()> now) {
        setStatus(std::move(text), std::move(now));
    }
    // The end of the sync as one step: clear the speed label, then enable Play.
    virtual void finishSync() = 0;
};

}  // namespace launcher
