#pragma once

namespace launcher {

// The second stage of a hand-over marks the environment of the launcher it starts, so
// that this launcher does not hand over again when the server still announces another
// version (the build it offers reports a version of its own: handing over would loop).

// Marks this process's environment for the launcher it starts next, as coming from a
// hand-over to `version`.
void markHandOver(const char* version);

// Whether this process was started by a hand-over to `ownVersion`. Removes the mark, so
// that the game never sees it. Call before any thread starts.
bool takeHandOverMark(const char* ownVersion);

}  // namespace launcher
