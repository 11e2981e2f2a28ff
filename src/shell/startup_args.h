#pragma once

namespace launcher {

// True when the first argument after the program's name is exactly "update": the
// process is a new build that must take over the launcher file.
bool isHandOverStart(int argc, const char* const* argv);

}  // namespace launcher
