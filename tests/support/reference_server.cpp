/*
 * Starts the launcher_server program as a child process on a free port and builds the settings a
 * client needs to reach it. The signing key is the same constant on the command line and in the
 * settings, so both sides agree.
 */
#include "support/reference_server.h"

#include "support/server_fixture.h"
#include "support/temp_dir.h"

namespace launcher::test {

namespace {

constexpr const char* kKey = "k3y";

std::vector<std::string> command(const std::string& client, int port,
                                 const std::vector<std::string>& extra) {
    std::vector<std::string> args{(binaryDir() / "launcher_server").string(),
                                  "--client",
                                  client,
                                  "--dev",
                                  "ca",
                                  "--port",
                                  std::to_string(port),
                                  "--signing-key",
                                  kKey};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

}  // namespace

// port_ is declared before process_, so it is already chosen when command() puts it on the child's
// command line; keep that member order.
ReferenceServer::ReferenceServer(const std::filesystem::path& workDir, const std::string& client,
                                 const std::vector<std::string>& extra)
    : workDir_(workDir), port_(closedPort()), process_(command(client, port_, extra), {}, workDir) {
    // The child's standard output is the signal; a timeout does not throw but leaves listening_
    // false.
    listening_ = waitFor([&] { return process_.out().find("listening on") != std::string::npos; },
                         std::chrono::seconds(20));
}

ServerSettings ReferenceServer::settings() const {
    ServerSettings settings;
    settings.baseUrl = "https://localhost:" + std::to_string(port_);
    settings.extraCaPem = readFile(workDir_ / "ca/ca.pem");
    settings.signingKey = kKey;
    return settings;
}

}  // namespace launcher::test
