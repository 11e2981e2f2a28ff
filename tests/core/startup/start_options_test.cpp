#include "core/startup/start_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace launcher {
namespace {

TEST(StartupArgs, OnlyAnExactFirstArgumentUpdateSelectsTheHandOver) {
    struct Case {
        std::vector<const char*> args;
        bool handOver;
    };
    const Case cases[] = {
        {{"launcher"}, false},
        {{"launcher", "update"}, true},
        {{"launcher", "Update"}, false},
        {{"launcher", "UPDATE"}, false},
        {{"launcher", " update"}, false},
        {{"launcher", "update "}, false},
        {{"launcher", ""}, false},
        {{"launcher", "update", "more", "args"}, true},
        {{"launcher", "other", "update"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isHandOverStart(static_cast<int>(c.args.size()), c.args.data()), c.handOver)
            << "args: " << c.args.size()
            << " first: " << (c.args.size() > 1 ? c.args[1] : "(none)");
    }
}

}  // namespace
}  // namespace launcher
