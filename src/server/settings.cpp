/*
 * Fills the server settings from the build's base URL and the embedded CA data.
 */
#include "server/settings.h"

#include "build_config.h"
#include "embedded_resources.h"

namespace launcher {

ServerSettings buildServerSettings() {
    ServerSettings s;
    s.baseUrl = build::kBaseUrl;
    s.extraCaPem = std::string(extraCaData());
    return s;
}

}  // namespace launcher
