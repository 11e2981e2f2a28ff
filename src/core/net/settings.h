#pragma once

#include <chrono>
#include <string>

namespace launcher {

// How the launcher reaches its server. Built from the build settings; tests point it at
// a loopback server with its own CA and short stall limits.
struct ServerSettings {
    std::string baseUrl;     // https origin, no trailing slash
    std::string signingKey;  // shared with the server for signed downloads
    std::string extraCaPem;  // trusted in addition to the system roots
    std::chrono::seconds connectTimeout{30};
    std::chrono::seconds stallTimeout{60};  // no byte for this long gives the request up
};

}  // namespace launcher
