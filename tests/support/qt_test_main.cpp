// Test entry point for widget tests: one QApplication for the whole process, made before
// and destroyed after the tests.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/test_watchdog.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Under Wine one process runs every test: a hang says where, well before ctest's limit.
    launcher::test::watchTests(std::chrono::seconds(180));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
