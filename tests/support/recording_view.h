#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/news/news_view.h"
#include "core/selfupdate/error_view.h"
#include "core/sync/preload.h"
#include "core/sync/sync_view.h"

namespace launcher::test {

// Records what the workers asked of the window, for tests without widgets.
class RecordingView : public SyncView, public ErrorView, public NewsView, public PreloadView {
public:
    void setProgress(double value, std::string detail) override {
        record("progress", [&] {
            progress.push_back(value);
            details.push_back(std::move(detail));
        });
    }
    void setSpeedText(std::string text) override {
        record("speed", [&] { speedTexts.push_back(std::move(text)); });
    }
    void setStatus(std::string text, std::function<void()> retryAction) override {
        record("status", [&] {
            statuses.push_back(std::move(text));
            retry = std::move(retryAction);
        });
    }
    void finishSync() override {
        record("finish", [&] { ++finished; });
    }
    void showError(const Error& error, std::function<void()> retryAction) override {
        record("error", [&] {
            errors.push_back(error.text());
            errorRetry = std::move(retryAction);
        });
    }
    void setPreloadText(std::string text, bool underWay) override {
        record("preload", [&] {
            preloadTexts.push_back(std::move(text));
            preloadUnderWay = underWay;
        });
    }
    void showNews(std::vector<DecodedNewsItem> entries) override {
        record("news", [&] { news.push_back(std::move(entries)); });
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
    std::vector<std::string> details;  // what the bar stood for at each value
    std::vector<std::string> speedTexts;
    std::vector<std::string> statuses;
    std::vector<std::string> preloadTexts;
    bool preloadUnderWay = false;
    std::function<void()> retry;  // the last status's offer of another try
    int finished = 0;
    std::vector<std::string> errors;
    std::function<void()> errorRetry;  // the last error's offer of another try
    std::vector<std::vector<DecodedNewsItem>> news;
    std::vector<std::string> calls;  // "progress", "speed", "finish", "error", "news", in order

private:
    // Notifies under the lock: a test may destroy the view as soon as it sees the call,
    // while the worker that made it is still on its way out.
    template <class F>
    void record(const char* call, F&& f) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
        f();
        changed.notify_all();
    }
};

}  // namespace launcher::test
