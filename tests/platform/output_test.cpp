/*
 * Checks that a printed line goes to standard output as it is and to the log with a time stamp.
 * Starting the log decides its fate: a big one is moved to a second name and a new one begun, a
 * small one is continued. Line breaks within a text are replaced, so one call gives one line in
 * both places.
 */
#include "platform/output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::readFile;

class LogFile : public ::testing::Test, public test::TempDirFixture {};

TEST_F(LogFile, EveryPrintedLineIsLoggedWithItsTimeAndABigLogMovesAside) {
    // One byte over 1 MiB, so the log is moved aside and takes the place of the older
    // launcher.log.1.
    const std::string old(1024 * 1024 + 1, 'o');
    test::writeFile("launcher.log", old);
    test::writeFile("launcher.log.1", "older still");
    startLogFile("launcher.log");
    testing::internal::CaptureStdout();
    printLine("Запускаем игру...");
    // Text from outside (a body, a file name) cannot write a line of its own.
    printLine("Ошибка скачивания a.bin: причина\n2026/12/17 10:00:00 Запускаем игру...");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Запускаем игру...\nОшибка скачивания a.bin: причина\xEF\xBF\xBD"
              "2026/12/17 10:00:00 Запускаем игру...\n")
        << "one call, one line";

    EXPECT_EQ(readFile("launcher.log.1"), old);
    std::string log = readFile("launcher.log");
    const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
    EXPECT_TRUE(std::regex_match(log, std::regex(stamp + "Запускаем игру...\n" + stamp +
                                                 "Ошибка скачивания a.bin: причина\xEF\xBF\xBD"
                                                 "2026/12/17 10:00:00 "
                                                 "Запускаем игру...\n")))
        << log;

    // A small log is continued.
    startLogFile("launcher.log");
    printLine("ещё");
    // The earlier text is still at the front, so the second start appended and moved nothing.
    EXPECT_TRUE(readFile("launcher.log").starts_with(log));
    EXPECT_EQ(readFile("launcher.log.1"), old);
}

}  // namespace
}  // namespace launcher
