#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/net/http_client.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace launcher::test {

// A test in its own temporary working directory with a loopback HTTPS server and a
// client that trusts it. Register handlers, then call startServer().
class ServerFixture : public ::testing::Test, public TempDirFixture {
protected:
    void startServer() {
        server.start();
        client = std::make_unique<HttpClient>(server.settings());
    }

    TestServer server;
    std::unique_ptr<HttpClient> client;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort();

}  // namespace launcher::test
