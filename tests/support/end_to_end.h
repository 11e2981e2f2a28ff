#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/window_probe.h"
#include "support/xvfb_display.h"

namespace launcher::test {

// Where the end-to-end launcher builds look for their server (one per build folder), as
// a function and as the constant the tests share.
int e2ePort();
inline const int kPort = e2ePort();
int wineE2ePort();

// The whole system in a temporary folder: the reference server with client files (a
// nested and a Cyrillic key among them), three news entries with pictures, and a real X
// server for launcher builds to open their windows in. The player's folder is "player".
class EndToEndFixture : public ::testing::Test, public TempDirFixture {
protected:
    void SetUp() override;

    // Starts the reference server on `port` with the CA in `caDir`, announcing `version`
    // and `buildUrl`; extra arguments follow.
    void startServer(int port, const std::filesystem::path& caDir, const std::string& version,
                     const std::string& buildUrl, const std::vector<std::string>& extra = {});

    // Waits until the probe says Play is enabled in the news layout.
    std::optional<Probe> waitForPlay(const ChildProcess& launcher);
    // Waits until the window's status line starts with `status`.
    std::optional<Probe> waitForStatus(const ChildProcess& launcher, const std::string& status,
                                       std::chrono::milliseconds timeout);
    // Waits until the player's launcher.log holds `line` (10 s at most).
    bool waitForLogLine(const std::string& line);
    // The retry button, pressed once the window offers it.
    bool pressRetry(const ChildProcess& launcher);

    // Every file of the server's client folder is in the player's, byte for byte.
    void expectClientInLine(const std::filesystem::path& client = "player/WoWClient");

    XvfbDisplay display{1920, 1080};
    std::optional<ChildProcess> server;
};

}  // namespace launcher::test
