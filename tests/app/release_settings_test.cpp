// The waits a player's build has. Test builds shorten them (TEST_WAITS) so that each test
// waits just past the limit it tests; here, once, the release values themselves.
#include <gtest/gtest.h>

#include "app/build_settings.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

TEST(ReleaseSettings, ThePlayersBuildWaitsAsLongAsItShould) {
    ServerSettings server = buildServerSettings();
    EXPECT_EQ(server.stallTimeout, 60s);
    EXPECT_EQ(server.connectTimeout, 30s);
    EXPECT_EQ(server.answerWithin, 10s);
    EXPECT_EQ(server.paceWindow, 10s);
    EXPECT_EQ(server.retry.first, 2s);
    EXPECT_EQ(server.retry.longest, 60s);
    LauncherBuild build = launcherBuild();
    EXPECT_EQ(build.busyFile.giveUpAfter, 30s);
    EXPECT_EQ(build.handOverWait, 2s);
    // The defaults of the types are the same values, for code that builds its own.
    EXPECT_EQ(ServerSettings{}.stallTimeout, server.stallTimeout);
    EXPECT_EQ(ServerSettings{}.answerWithin, server.answerWithin);
    EXPECT_EQ(ServerSettings{}.retry.first, server.retry.first);
    EXPECT_EQ(RetryPolicy{}.giveUpAfter, build.busyFile.giveUpAfter);
    EXPECT_EQ(LauncherBuild{}.handOverWait, build.handOverWait);
}

}  // namespace
}  // namespace launcher
