#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "news/news_entry.h"

namespace launcher {

// What the workers may ask of the window. The window carries each call out on the UI
// thread, in the order the calls were made; tests record them instead.
class LauncherView {
public:
    virtual ~LauncherView() = default;

    // The progress bar's value, 0 to 1.
    virtual void setProgress(double value) = 0;
    virtual void setSpeedText(std::string text) = 0;
    // The end of a sync as one step: clear the speed label, then enable Play.
    virtual void finishSync() = 0;
    // The modal error dialog whose Close ends the program.
    virtual void showError(const Error& error) = 0;
    // The news carousel with one to three entries, as the window's final layout.
    virtual void showNews(std::vector<NewsEntry> entries) = 0;
};

}  // namespace launcher
