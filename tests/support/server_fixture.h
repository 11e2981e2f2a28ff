#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/net/http_client.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/test_watchdog.h"

namespace launcher::test {

// A test in its own temporary working directory with a loopback HTTPS server and a
// client that trusts it. Register handlers, then call startServer().
class ServerFixture : public ::testing::Test, public TempDirFixture {
protected:
    void startServer(std::chrono::seconds stallLimit = kUntestedStall) {
        step("the test server starts");
        server.start();
        client = std::make_unique<HttpClient>(server.settings(stallLimit));
        step("the test body");
    }
    // Said, so that a hang under Wine names it: the client and the server stop after it.
    void TearDown() override { step("the client and the test server stop"); }

    TestServer server;
    std::unique_ptr<HttpClient> client;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort();

}  // namespace launcher::test
