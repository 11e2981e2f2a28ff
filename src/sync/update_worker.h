#pragma once

#include "server/http_client.h"
#include "shell/launcher_view.h"

namespace launcher {

// The update worker: hands over to the server's build when the versions differ;
// otherwise repairs the game executable, brings the client folder in line with the
// server's list and, through the speed meter, enables Play at the end.
void checkUpdates(const HttpClient& client, LauncherView& view);

}  // namespace launcher
