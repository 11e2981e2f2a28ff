#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/net/settings.h"
#include "support/child_process.h"

namespace launcher::test {

// The reference server (build/launcher_server) as a process in `workDir`, serving the
// client folder `client` (relative to it) with a development CA made in `workDir`/ca, on a
// free port, with `extra` options besides; the constructor returns once it listens, or
// once it gave up waiting (`listening()` says which).
class ReferenceServer {
public:
    ReferenceServer(const std::filesystem::path& workDir, const std::string& client,
                    const std::vector<std::string>& extra = {});

    bool listening() const { return listening_; }
    std::string err() const { return process_.err(); }  // its request log among the rest
    // A launcher's settings for it: its address, its CA, the signing key.
    ServerSettings settings() const;

private:
    std::filesystem::path workDir_;
    int port_;
    ChildProcess process_;
    bool listening_ = false;
};

}  // namespace launcher::test
