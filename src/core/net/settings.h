#pragma once

#include <chrono>
#include <string>

#include "platform/backoff.h"

namespace launcher {

// How the launcher reaches its server. Built from the build settings; tests point it at
// a loopback server with its own CA and short stall limits.
struct ServerSettings {
    std::string baseUrl;     // https origin, no trailing slash
    std::string signingKey;  // shared with the server for signed downloads
    std::string extraCaPem;  // trusted in addition to the system roots
    // Sent with every request ("MorvekLauncher/1.0.1 (Windows 10)"), so that operators can
    // tell which launchers their players run; empty: none.
    std::string userAgent;
    std::chrono::seconds connectTimeout{30};
    std::chrono::seconds stallTimeout{60};  // no byte for this long gives the request up
    // Where another origin can take a request over: how long it may wait for an answer,
    // and the time over which its pace is judged against the other origins'.
    std::chrono::milliseconds answerWithin{10000};
    std::chrono::milliseconds paceWindow{10000};
    // How long to wait before asking again after a failure that passes (the server
    // failing, out of reach), for every request of the sync and the start.
    Backoff retry{};
};

}  // namespace launcher
