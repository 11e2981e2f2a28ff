/*
 * Compares the line windowsCommandLine builds from each argument list with exact expected text,
 * starting no process.
 */
#include <gtest/gtest.h>

#include "platform/detached_process.h"

namespace launcher {
namespace {

TEST(WindowsCommandLine, EachArgumentArrivesWhole) {
    struct Case {
        std::vector<std::string> argv;
        std::string line;
    };
    // Quotes go around an empty argument or one with a blank, tab or quote. Backslashes double
    // before a quote, the closing one included; those in back\\slash stay as they are.
    const Case cases[] = {
        {{"C:\\Games\\Wow.exe"}, "C:\\Games\\Wow.exe"},
        {{"C:\\Program Files\\WoW\\wow_launcher.exe", "update"},
         "\"C:\\Program Files\\WoW\\wow_launcher.exe\" update"},
        {{"a.exe", ""}, "a.exe \"\""},
        {{"a.exe", "say \"hi\""}, "a.exe \"say \\\"hi\\\"\""},
        {{"a.exe", "C:\\dir with blank\\"}, "a.exe \"C:\\dir with blank\\\\\""},
        {{"a.exe", "back\\\\slash"}, "a.exe back\\\\slash"},
        {{"a.exe", "tab\there"}, "a.exe \"tab\there\""},
        {{"a.exe", "Игра"}, "a.exe Игра"},
    };
    for (const Case& c : cases) EXPECT_EQ(windowsCommandLine(c.argv), c.line);
}

}  // namespace
}  // namespace launcher
