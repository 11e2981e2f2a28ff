#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>

#include "core/startup/launcher_build.h"
#include "core/sync/client_sync.h"
#include "support/launcher_server.h"
#include "support/recording_view.h"
#include "support/test_build.h"

namespace launcher::test {

// The launcher's server and a view that records, for the tests of a sync at the start;
// what runs the sync (the whole start, or the client's sync alone) is the test's own.
class SyncFixture : public LauncherServerFixture {
protected:
    // Runs `sync` to the end of the sync (the meter's final step included); what it printed.
    std::string runToEnd(const std::function<void()>& sync);
    // Runs a sync that cannot come to its end by itself until `settled` holds (30 s at
    // most), then stops it; what it printed.
    std::string runUntilSettled(const std::function<void(std::stop_token)>& sync,
                                const std::function<bool()>& settled);

    // The client's sync alone, over the list the server gives, to its end or until
    // `settled` holds.
    std::string runClientSync(const ClientSyncOptions& options = {
                                  .install = ClientInstall::besideLauncher()});
    std::string runClientSyncUntil(const std::function<bool()>& settled);

    // How often a download of `key` was asked for.
    std::size_t downloadsOf(const std::string& key) const;
    std::string lastStatus();
    static std::string embeddedGame() { return testGameBytes(); }

    const LauncherBuild build = testBuild();
    RecordingView view;
};

}  // namespace launcher::test
