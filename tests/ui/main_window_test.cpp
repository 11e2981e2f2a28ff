#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace launcher {
namespace {

class MainWindowTest : public ::testing::Test {};

TEST_F(MainWindowTest, FirstStateMatchesStartUp) {
    MainWindow window({1920, 1080}, LAUNCHER_TEST_VERSION);
    window.setFirstContent();

    EXPECT_EQ(window.windowTitle().toStdString(), "Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION);
    EXPECT_EQ(window.size(), QSize(1536, 648));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the user can't resize it";

    EXPECT_EQ(window.progress()->value(), 0);
    EXPECT_EQ(window.progress()->text().toStdString(), "0%");
    EXPECT_TRUE(window.speedLabel()->text().isEmpty());
    EXPECT_EQ(window.button()->text().toStdString(), "Играть");
    EXPECT_FALSE(window.button()->isEnabled());

    window.show();
    QApplication::processEvents();
    // Top to bottom: progress bar, label, button.
    int barY = window.progress()->mapTo(&window, QPoint()).y();
    int labelY = window.speedLabel()->mapTo(&window, QPoint()).y();
    int buttonY = window.button()->mapTo(&window, QPoint()).y();
    EXPECT_LT(barY, labelY);
    EXPECT_LT(labelY, buttonY);
}

TEST_F(MainWindowTest, DisabledPlayIgnoresTaps) {
    MainWindow window({1920, 1080}, LAUNCHER_TEST_VERSION);
    window.setFirstContent();
    window.show();
    QSignalSpy clicked(window.button(), &QPushButton::clicked);
    QTest::mouseClick(window.button(), Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(MainWindowTest, WorkerCallsArriveInOrderOnTheUiThread) {
    MainWindow window({1920, 1080}, LAUNCHER_TEST_VERSION);
    window.setFirstContent();
    std::thread worker([&] {
        window.setProgress(0.25, "");
        window.setSpeedText("Общая скорость: 1.00 KB/s");
        window.setProgress(0.999, "");
    });
    worker.join();
    // Nothing changes until the UI thread runs the posted calls.
    EXPECT_EQ(window.progress()->text().toStdString(), "0%");
    QApplication::processEvents();
    EXPECT_EQ(window.progress()->text().toStdString(), "99%") << "whole per cent, cut toward zero";
    EXPECT_EQ(window.speedLabel()->text().toStdString(), "Общая скорость: 1.00 KB/s");

    window.finishSync();
    QApplication::processEvents();
    EXPECT_TRUE(window.speedLabel()->text().isEmpty());
    EXPECT_TRUE(window.button()->isEnabled());
}

}  // namespace
}  // namespace launcher
