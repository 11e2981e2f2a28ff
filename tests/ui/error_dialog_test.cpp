#include "ui/error_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "ui/main_window.h"

namespace launcher {
namespace {

class ErrorDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.setFirstContent();
        window.show();
        QApplication::processEvents();
    }
    ErrorDialog* shown(const std::string& text) {
        window.showError(Error(text));
        QApplication::processEvents();
        auto* dialog = window.findChild<ErrorDialog*>();
        if (dialog != nullptr) QApplication::processEvents();
        return dialog;
    }
    MainWindow window{{1920, 1080}, LAUNCHER_TEST_VERSION};
};

TEST_F(ErrorDialogTest, ShowsTheErrorWithOnlyACloseButton) {
    ErrorDialog* dialog = shown("ошибка выполнения запроса: Could not resolve host");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Download Error");
    EXPECT_EQ(dialog->findChild<QLabel*>("errorLabel")->text().toStdString(),
              "ошибка выполнения запроса: Could not resolve host");
    auto buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text().toStdString(), "Close");
    EXPECT_EQ(dialog->findChild<QDialogButtonBox*>(), nullptr);
    EXPECT_GE(dialog->width(), 400);
    EXPECT_GE(dialog->height(), 150);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(ErrorDialogTest, CannotBeDismissedAndBlocksTheWindow) {
    ErrorDialog* dialog = shown("failure");
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    dialog->reject();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    // The window's content takes no input, also after new content replaces it.
    EXPECT_FALSE(window.button()->isEnabledTo(&window));
    auto* next = new QWidget;
    (new QVBoxLayout(next))->addWidget(window.button());
    window.setContent(next);
    window.finishSync();
    QApplication::processEvents();
    EXPECT_FALSE(window.button()->testAttribute(Qt::WA_ForceDisabled)) << "enabled in itself";
    EXPECT_FALSE(window.button()->isEnabledTo(&window)) << "Play stays unusable under the dialog";
}

TEST_F(ErrorDialogTest, GrowsToItsTextButNeverBeyondTheWindow) {
    std::string lines = "ошибка при скачивании файла: 500 Internal Server Error, тело: line 1";
    for (int i = 2; i <= 12; ++i) lines += "\nline " + std::to_string(i);
    ErrorDialog* tall = shown(lines);
    ASSERT_NE(tall, nullptr);
    EXPECT_GT(tall->height(), 150);
    EXPECT_EQ(tall->findChild<QLabel*>("errorLabel")->text().count('\n'), 11) << "line breaks kept";
    delete tall;

    ErrorDialog* wide = shown(std::string(600, 'x'));
    ASSERT_NE(wide, nullptr);
    EXPECT_GT(wide->width(), 400);
    EXPECT_LE(wide->width(), window.width());
    EXPECT_FALSE(wide->findChild<QLabel*>("errorLabel")->wordWrap());
}

TEST_F(ErrorDialogTest, CloseEndsTheProgramWithStatusZero) {
    ErrorDialog* dialog = shown("failure");
    ASSERT_NE(dialog, nullptr);
    QPushButton* close = dialog->findChild<QPushButton*>("closeButton");
    EXPECT_EXIT(QTest::mouseClick(close, Qt::LeftButton), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace launcher
