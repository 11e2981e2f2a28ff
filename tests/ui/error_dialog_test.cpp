/*
 * Raises errors through MainWindow::showError and inspects the dialog that appears as a child of
 * the window. The tests cover its text and buttons, how it blocks the window's content, how its
 * size follows the text, and how it ends. The lookup by type returns the first dialog found, so an
 * earlier one must be destroyed before the next is shown. Retry removes the dialog and gives the
 * window back, while Close ends the whole process and is therefore tested in a child process.
 */
#include "ui/error_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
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
    // The first event pass lets the dialog appear and the second lets it settle its size, so
    // callers can measure it. The result is null when no dialog came up. Without a retry function
    // the dialog has no retry button.
    ErrorDialog* shown(const std::string& text, std::function<void()> retry = nullptr) {
        window.showError(Error(text), std::move(retry));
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
    // Counting every push button also rules out a retry button under another name.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text().toStdString(), "Close");
    EXPECT_EQ(dialog->findChild<QDialogButtonBox*>(), nullptr);
    EXPECT_GE(dialog->width(), 400);
    EXPECT_GE(dialog->height(), 150);
    // The flag test yields zero when the title bar is not asked to offer a close button.
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(ErrorDialogTest, AnotherTryClosesTheDialogAndFreesTheWindow) {
    int tries = 0;
    ErrorDialog* dialog =
        shown("ошибка выполнения запроса: Connection refused", [&tries] { ++tries; });
    ASSERT_NE(dialog, nullptr);
    auto* retry = dialog->findChild<QPushButton*>("retryButton");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text().toStdString(), "Повторить");
    EXPECT_EQ(dialog->findChild<QPushButton*>("closeButton")->text().toStdString(), "Close");
    EXPECT_FALSE(window.button()->isEnabledTo(&window)) << "blocked while the dialog is up";
    // QPointer turns null when its object is destroyed, so it can be asked about the dialog after
    // a plain pointer would dangle.
    QPointer<ErrorDialog> watched(dialog);
    QTest::mouseClick(retry, Qt::LeftButton);
    QApplication::processEvents();
    // processEvents alone does not carry out a deleteLater called outside a running event loop, so
    // the pending deletions are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(watched.isNull()) << "the dialog is gone";
    // Play starts out disabled whether or not a dialog is up. Enabling it first makes the next
    // check depend on the content around it.
    window.finishSync();
    QApplication::processEvents();
    EXPECT_TRUE(window.button()->isEnabledTo(&window)) << "the window takes input again";
}

TEST_F(ErrorDialogTest, CannotBeDismissedAndBlocksTheWindow) {
    ErrorDialog* dialog = shown("failure");
    ASSERT_NE(dialog, nullptr);
    // Escape, close() and reject() are separate ways to dismiss a QDialog, and each has to leave
    // it open.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    dialog->reject();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    // The window's content takes no input, also after new content replaces it.
    EXPECT_FALSE(window.button()->isEnabledTo(&window));
    auto* next = new QWidget;
    (new QVBoxLayout(next))->addWidget(window.button());
    // Replaces the content while the dialog is up, with Play moved into it. The block must carry
    // over to the new widget and not stay with the old one.
    window.setContent(next);
    window.finishSync();
    QApplication::processEvents();
    // Qt sets this attribute on a widget that was itself disabled. With it clear, the disabled
    // state seen on the next line must come from a parent below the window.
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
    // Deleting the dialog also takes it out of the window's children, so the next lookup finds the
    // new one.
    delete tall;

    // 600 letters without a space offer no word break, so the dialog has to widen, though only up
    // to the window's width.
    ErrorDialog* wide = shown(std::string(600, 'x'));
    ASSERT_NE(wide, nullptr);
    EXPECT_GT(wide->width(), 400);
    EXPECT_LE(wide->width(), window.width());
}

// A 1366 x 768 screen at 96, 120, 144 and 192 DPI, in the logical pixels Qt lays out in
// (less a taskbar): whatever the error says can be read, whole.
TEST(ErrorDialogScaling, TheWholeTextCanBeReadAtEveryScaling) {
    std::string body = "ошибка при скачивании файла: 502 Bad Gateway, тело: <html>";
    for (int i = 1; i <= 60; ++i) body += "\n<p>upstream line " + std::to_string(i) + "</p>";
    const std::string sentence =
        "ошибка выполнения запроса: Failed to connect to wow.example.org port 443 after 21034 "
        "ms: Couldn't connect to server (SSL certificate problem: unable to get local issuer "
        "certificate)";
    for (int dpi : {96, 120, 144, 192}) {
        // Whole-number division after the multiplication: at 144 DPI the screen is 910 x 512 and
        // the taskbar 26, which leaves a room of 910 x 486. At 192 DPI the room is 683 x 364.
        const int width = 1366 * 96 / dpi, height = 768 * 96 / dpi;
        const QSize room(width, height - 40 * 96 / dpi);
        MainWindow window{{float(width), float(height)}, LAUNCHER_TEST_VERSION, room};
        window.setFirstContent();
        window.show();
        // The three texts strain different things: a long sentence that can wrap, 61 separate
        // lines, and one word that has no place to break.
        for (const std::string& text : {sentence, body, std::string(300, 'x')}) {
            window.showError(Error(text), nullptr);
            QApplication::processEvents();
            auto* dialog = window.findChild<ErrorDialog*>();
            ASSERT_NE(dialog, nullptr);
            QApplication::processEvents();
            const std::string label = std::to_string(dpi) + " DPI, " + text.substr(0, 30);
            EXPECT_LE(dialog->width(), window.width()) << label;
            EXPECT_LE(dialog->height(), room.height()) << label;
            auto* errorLabel = dialog->findChild<QLabel*>("errorLabel");
            auto* scroll = dialog->findChild<QScrollArea*>("errorScroll");
            ASSERT_TRUE(errorLabel && scroll);
            EXPECT_EQ(errorLabel->text().toStdString(), text) << "the text unchanged";
            const QSize seen = scroll->viewport()->size();
            // The label fits when it is no wider than the visible part and its height, wrapped at
            // its own width, is no taller.
            const bool whole = errorLabel->width() <= seen.width() &&
                               errorLabel->heightForWidth(errorLabel->width()) <= seen.height();
            // A scroll bar with a maximum above zero has somewhere to go, so the hidden part of
            // the text can be reached.
            const bool scrolls = scroll->verticalScrollBar()->maximum() > 0 ||
                                 scroll->horizontalScrollBar()->maximum() > 0;
            EXPECT_TRUE(whole || scrolls) << label;
            if (text == sentence) {
                EXPECT_TRUE(whole) << label << ": wrapped, no scrolling";
            }
            delete dialog;
        }
    }
}

TEST_F(ErrorDialogTest, CloseEndsTheProgramWithStatusZero) {
    ErrorDialog* dialog = shown("failure");
    ASSERT_NE(dialog, nullptr);
    QPushButton* close = dialog->findChild<QPushButton*>("closeButton");
    // EXPECT_EXIT runs the click in a child process, so the exit ends that child and the test
    // program lives on to check the status.
    EXPECT_EXIT(QTest::mouseClick(close, Qt::LeftButton), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace launcher
