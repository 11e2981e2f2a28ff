#pragma once

#include <ostream>

#include "server_options.h"

namespace launcher::server {

// Checks a release before players see it: a release folder (client/, content/), or an
// operator's root (then its prepared release, against the live one). On the machine: the
// signing key and every client file readable by the user nginx runs as, keys a launcher
// can ask for (and write on Windows), records that match the client folder, the release's
// signature (o.releasePublicKeyFile, or ROOT/release-key.pub), its number against the live
// one and its expiry, the announced launcher build. Then the servers, as a launcher asks
// them: the main server (o.serverUrl) serves the live release and accepts the key nginx
// checks, and it and every mirror and cache serve the largest file and one chosen at
// random, signed and by digest, with each mirror's clock in time and its block indexes
// there. Prints one line per finding ("ok: ", "warning: ", "problem: ", naming the origin
// and the file); returns the problems.
int checkSetup(const ServerOptions& o, std::ostream& out);

}  // namespace launcher::server
