#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace launcher::test {

// A session bus of its own with the accessibility bus woken on it, so that a Qt program
// started with env() publishes its widgets over AT-SPI as it does for a screen reader; and
// the tree of such a program as a screen reader reads it.
class AccessibilitySession {
public:
    explicit AccessibilitySession(const std::filesystem::path& folder);

    // What a program needs to join it.
    std::map<std::string, std::string> env() const;
    // The tree of the application named `app` (its program's file name), a line per
    // object: "role | name | description | states", indented by depth. Empty when the
    // application is not (yet) on the bus.
    std::string tree(const std::string& app) const;

private:
    std::string address_;
    std::optional<ChildProcess> bus_;
};

}  // namespace launcher::test
