#pragma once

// An origin's address (the server, a mirror, a cache) in one form, so that one server
// written several ways is asked, rested and counted as one.

#include <string>
#include <string_view>

namespace launcher {

// `url` with its scheme and host in lower case, the host without a trailing dot, the
// scheme's default port left out, and the path without "." or empty elements (".."
// removing the one before it, never above the root) and without a trailing slash. What
// is not "scheme://authority[path]" comes back as it is.
std::string originAddress(std::string_view url);

}  // namespace launcher
