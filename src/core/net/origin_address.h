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

// An origin (the server, a mirror, a cache) by its address in that one form: two spellings
// of one server make equal Origins, so each is asked, rested and counted once.
class Origin {
public:
    explicit Origin(std::string_view written) : address_(originAddress(written)) {}

    // "https://host:port/path", as requests go to it.
    const std::string& address() const { return address_; }
    // "host:port", as the status line names it.
    std::string host() const;

    bool operator==(const Origin&) const = default;

private:
    std::string address_;
};

}  // namespace launcher
