#pragma once

namespace launcher {

// Ends the process at once with `status`: flushes the standard streams and runs no
// destructors, so workers blocked in network calls neither hang nor crash the way out.
[[noreturn]] void exitNow(int status);

}  // namespace launcher
