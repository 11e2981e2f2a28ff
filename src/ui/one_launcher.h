#pragma once

// One launcher a folder: a second start in the folder of an open launcher brings that
// launcher's window to the front and ends, so that two never sync one client at once.
//
// The lock lives in the system's temporary folder, named for the launcher's folder, so a
// folder the launcher may not write is guarded too. A second start writes the lock's
// "raise" file; the first watches it.

#include <QFileSystemWatcher>
#include <QLockFile>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace launcher {

class OneLauncher {
public:
    // For the launcher in `folder` (the working folder).
    explicit OneLauncher(const QString& folder);

    // Takes the folder's lock, waiting up to `wait` for a launcher that is ending (the
    // hand-over's stages follow one another); false while another launcher holds it.
    // A lock that cannot be made (no temporary folder) guards nothing and is taken.
    bool take(std::chrono::milliseconds wait);
    // From a second start: asks the launcher that holds the lock to come to the front.
    void askHolderToShow() const;
    // From the first: `show` is called on the UI thread at each second start.
    void onShowAsked(std::function<void()> show);

private:
    QString lockPath_;
    QString raisePath_;
    QLockFile lock_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
};

}  // namespace launcher
