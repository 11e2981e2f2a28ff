/*
 * Runs a client sync against the test server and hands back what it printed, either to its finish
 * or until a condition holds and it is stopped. GoogleTest allows one capture of standard output
 * at a time, so these runs cannot be nested.
 */
#include "support/sync_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/net/endpoints.h"
#include "core/net/protocol.h"
#include "core/sync/client_sync.h"
#include "support/test_watchdog.h"

namespace launcher::test {

std::string SyncFixture::runToEnd(const std::function<void()>& sync) {
    testing::internal::CaptureStdout();
    step("the sync runs");
    sync();
    step("waiting for Play");
    // Exactly one finish is expected: a second run on the same view needs the count set back to 0
    // first.
    EXPECT_TRUE(view.waitUntil([](auto& v) { return v.finished == 1; }));
    step("the test body");
    return testing::internal::GetCapturedStdout();
}

std::string SyncFixture::runClientSync(const ClientSyncOptions& options) {
    return runToEnd([this, &options] {
        syncClient(*client, getFileList(*client), build.version, build.gameExe, options, view);
    });
}

std::string SyncFixture::runClientSyncUntil(const std::function<bool()>& settled) {
    return runUntilSettled(
        [this](std::stop_token stop) {
            syncClient(*client, getFileList(*client), build.version, build.gameExe,
                       {.install = ClientInstall::besideLauncher()}, view, stop);
        },
        settled);
}

// `settled` is called on this thread while the worker runs, so it must take the view's lock for
// what it reads there. It is asked once more after the loop and has to hold still.
std::string SyncFixture::runUntilSettled(const std::function<void(std::stop_token)>& sync,
                                         const std::function<bool()>& settled) {
    testing::internal::CaptureStdout();
    {
        step("the sync runs until it settles");
        // At the end of this block the jthread requests a stop and joins, so the captured output
        // is read only after the worker has ended.
        std::jthread worker(sync);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!settled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(settled());
        step("the sync is stopped");
    }
    step("the test body");
    return testing::internal::GetCapturedStdout();
}

// Counts requests, answered well or not. The key is matched as a beginning within the raw target:
// "a.txt" also counts "a.txt.bak".
std::size_t SyncFixture::downloadsOf(const std::string& key) const {
    std::size_t n = 0;
    for (const auto& r : server.requests())
        n += r.path == kDownloadPath && r.target.find("file=" + key) != std::string::npos;
    return n;
}

// Not for use inside waitUntil's condition, which already holds this mutex.
std::string SyncFixture::lastStatus() {
    std::lock_guard lock(view.mutex);
    return view.statuses.empty() ? "" : view.statuses.back();
}

}  // namespace launcher::test
