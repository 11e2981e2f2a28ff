#pragma once

#include <ostream>

#include "server_options.h"

namespace launcher::server {

// Checks a server set up as the operator's guide lays it out (ROOT/client, ROOT/content,
// ROOT/static) before players see it: the signing key and every client file readable by
// the user nginx runs as, keys a launcher can ask for (and write on Windows), records that
// match the client folder, the announced launcher build, and that each mirror the records
// name is trusted, keeps the time, and serves the block indexes and the files as listed.
// Prints one line per finding ("ok: ", "warning: ", "problem: "); returns the problems.
int checkSetup(const ServerOptions& o, std::ostream& out);

}  // namespace launcher::server
