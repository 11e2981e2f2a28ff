#include "support/accessibility_tree.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace launcher::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

AccessibilitySession::AccessibilitySession(const fs::path& folder)
    : address_("unix:path=" + (fs::absolute(folder) / "session-bus").string()) {
    // The accessibility bus the session starts goes where XDG_RUNTIME_DIR says: one of its
    // own, so that sessions of tests run side by side never meet.
    const fs::path runtime = fs::absolute(folder) / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    bus_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                          "--address=" + address_},
                 std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime.string()}}, folder);
    EXPECT_TRUE(waitFor([&] { return fs::exists(fs::absolute(folder) / "session-bus"); }, 10s))
        << bus_->err();
    // Qt looks for the accessibility bus once, at its start: it must be up by then.
    ChildProcess wake(
        {"/usr/bin/python3", (sourceDir() / "tests/support/accessibility_tree.py").string()}, env(),
        folder);
    EXPECT_EQ(wake.wait(30s), std::optional<int>(0)) << wake.err();
}

std::map<std::string, std::string> AccessibilitySession::env() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
}

std::string AccessibilitySession::tree(const std::string& app) const {
    ChildProcess dump(
        {"/usr/bin/python3", (sourceDir() / "tests/support/accessibility_tree.py").string(), app},
        env());
    if (dump.wait(30s) != std::optional<int>(0)) return "";
    return dump.out();
}

}  // namespace launcher::test
