#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "shell/launcher_view.h"

namespace launcher::test {

// A LauncherView that records what the workers asked for, for tests without widgets.
class RecordingView : public LauncherView {
public:
    void setProgress(double value) override {
        record([&] { progress.push_back(value); });
    }
    void setSpeedText(std::string text) override {
        record([&] { speedTexts.push_back(std::move(text)); });
    }
    void finishSync() override {
        record([&] { ++finished; });
    }
    void showError(const Error& error) override {
        record([&] { errors.push_back(error.text()); });
    }
    void showNews(std::vector<NewsEntry> entries) override {
        record([&] { news.push_back(std::move(entries)); });
    }

    // Waits until `done` holds for the recorded calls.
    template <class Pred>
    bool waitUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return done(*this); });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> progress;
    std::vector<std::string> speedTexts;
    int finished = 0;
    std::vector<std::string> errors;
    std::vector<std::vector<NewsEntry>> news;

private:
    // Notifies under the lock: a test may destroy the view as soon as it sees the call,
    // while the worker that made it is still on its way out.
    template <class F>
    void record(F&& f) {
        std::lock_guard lock(mutex);
        f();
        changed.notify_all();
    }
};

}  // namespace launcher::test
