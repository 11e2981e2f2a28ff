#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/launcher_files.h"
#include "support/stand_in_game.h"
#include "support/temp_dir.h"
#include "support/test_build.h"

namespace launcher {
namespace {

class MainWindowTest : public ::testing::Test {};

TEST_F(MainWindowTest, FirstStateMatchesStartUp) {
    MainWindow window({1920, 1080}, LAUNCHER_TEST_VERSION);
    window.setFirstContent();

    EXPECT_EQ(window.windowTitle().toStdString(), "Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION);
    // 1536 is 1920 x 0.8 and 648 is 1080 x 0.6, so the expected size goes with the screen size
    // given to the constructor above.
    EXPECT_EQ(window.size(), QSize(1536, 648));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the user can't resize it";

    EXPECT_EQ(window.progress()->value(), 0);
    EXPECT_EQ(window.progress()->text().toStdString(), "0%");
    EXPECT_TRUE(window.speedLabel()->text().isEmpty());
    EXPECT_EQ(window.button()->text().toStdString(), "Играть");
    EXPECT_FALSE(window.button()->isEnabled());

    // Positions mean something only once the layout has run, which Qt does as the window is shown
    // and its events are handled.
    window.show();
    QApplication::processEvents();
    // Top to bottom: progress bar, label, button.
    int barY = window.progress()->mapTo(&window, QPoint()).y();
    // QPoint() is a widget's own top left corner; mapTo turns it into window coordinates, so the
    // three values compare even if the widgets have different parents.
    int labelY = window.speedLabel()->mapTo(&window, QPoint()).y();
    int buttonY = window.button()->mapTo(&window, QPoint()).y();
    EXPECT_LT(barY, labelY);
    EXPECT_LT(labelY, buttonY);
}

TEST_F(MainWindowTest, DisabledPlayIgnoresTaps) {
    MainWindow window({1920, 1080}, LAUNCHER_TEST_VERSION);
    window.setFirstContent();
    window.show();
    // The spy counts only signals emitted after it is connected, so it must exist before the
    // click.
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
    // After join the three calls have surely been made, so the "0%" read next shows that they wait
    // for the UI thread, not that the worker was slow.
    worker.join();
    // Nothing changes until the UI thread runs the posted calls.
    EXPECT_EQ(window.progress()->text().toStdString(), "0%");
    QApplication::processEvents();
    // 0.999 is 99.9 per cent: rounding would show 100% before the end, and 25% here would mean
    // that the first setProgress came out last.
    EXPECT_EQ(window.progress()->text().toStdString(), "99%") << "whole per cent, cut toward zero";
    EXPECT_EQ(window.speedLabel()->text().toStdString(), "Общая скорость: 1.00 KB/s");

    window.finishSync();
    QApplication::processEvents();
    EXPECT_TRUE(window.speedLabel()->text().isEmpty());
    EXPECT_TRUE(window.button()->isEnabled());
}

// gtest makes a new object of this for each test, so the StandInGameFixture base is built and torn
// down around each test too.
class PlayByKeyboard : public ::testing::Test, public test::StandInGameFixture {};

TEST_F(PlayByKeyboard, ReturnStartsTheGameOncePlayIsEnabled) {
    installGame(test::gamePath());
    MainWindow window({1920, 1080}, LAUNCHER_TEST_VERSION);
    window.setFirstContent();
    window.show();
    // focusWidget() returns null while the application has no active window, so the focus checks
    // below depend on this call.
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    testing::internal::CaptureStdout();
    // The key goes to the window, not to the button, and finishSync has not been called: an empty
    // capture shows that Return does not get round the disabled Play.
    QTest::keyClick(&window, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "Play is not enabled yet";

    window.finishSync();
    QApplication::processEvents();
    EXPECT_TRUE(window.button()->isDefault());
    EXPECT_EQ(QApplication::focusWidget(), window.button()) << "Play takes the focus";
    testing::internal::CaptureStdout();
    // Two ways to Play: the main Return key on the focused button, and the keypad's Enter on the
    // window. Each must print its line once, hence the same line twice below.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Enter);  // the window itself: Play is its default
    QApplication::processEvents();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Запускаем игру...\nЗапускаем игру...\n");
    // The printed line alone does not show that a game ran, so the starts are counted as well.
    EXPECT_EQ(waitForStarts(2).size(), 2u);
}

// Play takes the focus as it comes on and keeps it as the news arrive, in either order:
// Return starts the game, not the next entry.
TEST_F(PlayByKeyboard, PlayKeepsTheFocusWhateverComesFirst) {
    installGame(test::gamePath());
    for (bool newsFirst : {false, true}) {
        SCOPED_TRACE(newsFirst ? "news first" : "Play first");
        MainWindow window({1920, 1080}, LAUNCHER_TEST_VERSION);
        window.setFirstContent();
        window.show();
        QApplication::setActiveWindow(&window);
        std::vector<DecodedNewsItem> news = {{"one", "text", QImage()}, {"two", "text", QImage()}};
        if (newsFirst) window.showNews(news);
        // Work posted while one round is handled may be left for the next, so several rounds are
        // run before the focus is judged.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        window.finishSync();
        if (!newsFirst) window.showNews(news);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), window.button());
        // The check above lets the test go on when it fails; this one stops it before keyClick is
        // given a null widget.
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        testing::internal::CaptureStdout();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Запускаем игру...\n");
    }
    // One start from each pass of the loop, counted after both windows are gone.
    EXPECT_EQ(waitForStarts(2).size(), 2u);
}

// launcher.ini's [game] on_start: the window steps aside once the game started.
TEST_F(PlayByKeyboard, TheWindowMinimisesOnceTheGameStartedWhenAsked) {
    installGame(test::gamePath());
    MainWindow window({1920, 1080}, LAUNCHER_TEST_VERSION);
    window.setFirstContent();
    window.setPlayerControls({.game = {.onStart = OnGameStart::Minimise}});
    window.show();
    window.finishSync();
    QApplication::processEvents();
    testing::internal::CaptureStdout();
    QTest::mouseClick(window.button(), Qt::LeftButton);
    (void)testing::internal::GetCapturedStdout();
    // No processEvents comes between the click and this check, so the window must minimise while
    // the click itself is handled.
    EXPECT_TRUE(window.isMinimized());
    EXPECT_EQ(waitForStarts(1).size(), 1u);
}

// A start that fails leaves the window open and says why; a game gone missing is fetched
// again, with Play off until the check ends.
TEST_F(PlayByKeyboard, AFailedStartIsSaidAndAMissingGameMended) {
    // `plant` fills the client folder, which is empty at that moment, `said` is the exact status
    // line expected, and `mended` tells whether mendClient must be called and Play go off.
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* said;
        bool mended;
    };
    const std::vector<Case> cases = {
        {"missing", [] {},
         "Игра не найдена: в папке WoWClient нет Wow.exe, файлы клиента проверяются", true},
        {"not runnable here",
         [] {
             // The literal is split because a hex escape takes in every hex digit that follows:
             // with "E" directly after it, "\x7f" would be read as a longer, out of range escape.
             // The file begins like an ELF program but has no valid header.
             test::writeFile(test::gamePath(),
                             "\x7f"
                             "ELF cut short");
             // With the right to execute in place, the start fails over the content of the file
             // and not over its permissions.
             std::filesystem::permissions(test::gamePath(), std::filesystem::perms::owner_all);
         },
         "Игра не запустилась: Wow.exe не программа для этой системы", false},
        {"a Windows game, no Wine installed", [] { test::writeFile(test::gamePath(), "MZ..."); },
         "Игра не запустилась: Wow.exe — программа для Windows, нужен Wine. Установите пакет "
         "wine или укажите в launcher.ini ([game] command), чем запускать игру",
         false},
        {"a Windows game, the player's command missing",
         [] { test::writeFile(test::gamePath(), "MZ..."); },
         "Игра не запустилась: нет программы proton-nowhere, которую называет launcher.ini "
         "([game] command)",
         false},
    };
    // Copied into a string, since setenv may invalidate what getenv returned; a null result
    // becomes "" because a std::string can't be built from null.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (dir() / "nowhere").c_str(), 1);  // no wine here
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wow.exe planted by one case would otherwise still be there for the next, and "missing"
        // needs the folder gone.
        std::filesystem::remove_all(kClientFolderName);
        c.plant();
        int mends = 0;
        MainWindow window({1920, 1080}, LAUNCHER_TEST_VERSION);
        window.setFirstContent();
        GameSettings game;
        // The case's name picks the settings: only the last one contains "command". The two
        // Windows cases plant the same file and differ in this alone, so renaming a case can
        // change what it tests.
        if (std::string_view(c.name).find("command") != std::string_view::npos)
            game.command = {"proton-nowhere"};
        // The callback holds `mends` by reference, which works because `mends` is declared before
        // the window and so outlives it.
        window.setPlayerControls(
            {.mendClient = [&](const ClientInstall&) { ++mends; }, .game = game});
        window.finishSync();
        QApplication::processEvents();
        testing::internal::CaptureStdout();
        QTest::mouseClick(window.button(), Qt::LeftButton);
        QApplication::processEvents();
        (void)testing::internal::GetCapturedStdout();
        EXPECT_EQ(window.statusLabel()->text().toStdString(), c.said);
        // The window is not shown in this test, so isVisible() would be false whatever the label's
        // state; isVisibleTo asks whether it would appear along with the window.
        EXPECT_TRUE(window.statusLabel()->isVisibleTo(&window));
        EXPECT_EQ(mends, c.mended ? 1 : 0);
        EXPECT_EQ(window.button()->isEnabled(), !c.mended) << "Play waits for the mend";
    }
    // The environment belongs to the whole process, so tests that run later would inherit the
    // changed PATH.
    setenv("PATH", path.c_str(), 1);
}

TEST_F(MainWindowTest, ScreenReadersNameTheBarAndReadItAsAPerCent) {
    MainWindow window({1920, 1080}, LAUNCHER_TEST_VERSION);
    window.setFirstContent();
    // 0.4271 is 42.71 per cent, cut to 42; the text given with it follows after a dot in the bar.
    window.setProgress(0.4271, "120 из 340 МБ");
    QApplication::processEvents();
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window.progress());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    EXPECT_EQ(bar->text(QAccessible::Name).toStdString(), "загрузка файлов игры");
    ASSERT_NE(bar->valueInterface(), nullptr);
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 42);
    // A range up to 100 is what lets a screen reader take the value 42 as per cent.
    EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 100);
    EXPECT_EQ(bar->text(QAccessible::Value).toStdString(), "42% · 120 из 340 МБ")
        << "said with the figures it shows";
    EXPECT_EQ(bar->text(QAccessible::Description).toStdString(), "120 из 340 МБ");
    ASSERT_NE(bar->actionInterface(), nullptr);
    EXPECT_TRUE(bar->actionInterface()->actionNames().isEmpty()) << "nothing to increase";
    EXPECT_EQ(window.progress()->text().toStdString(), "42% · 120 из 340 МБ");
}

TEST_F(MainWindowTest, TheStatusLineShowsWhyAndOffersAnotherTry) {
    MainWindow window({1920, 1080}, LAUNCHER_TEST_VERSION);
    window.setFirstContent();
    window.show();
    // The first callback adds 1 and the second 10, so 11 means that each ran once; a first
    // callback still connected at the second click would give 12.
    int tries = 0;
    window.setStatus("файла a.bin нет на сервере", [&tries] { ++tries; });
    QApplication::processEvents();
    EXPECT_TRUE(window.statusLabel()->isVisible());
    EXPECT_EQ(window.statusLabel()->text().toStdString(), "файла a.bin нет на сервере");
    ASSERT_TRUE(window.retryButton()->isVisible());
    EXPECT_EQ(window.retryButton()->text().toStdString(), "Повторить");
    QTest::mouseClick(window.retryButton(), Qt::LeftButton);
    EXPECT_EQ(tries, 1);

    window.setWaitStatus("нет связи с сервером, повтор через 40 с", [&tries] { tries += 10; });
    QApplication::processEvents();
    ASSERT_TRUE(window.retryButton()->isVisible());
    EXPECT_EQ(window.retryButton()->text().toStdString(), "Повторить сейчас");
    QTest::mouseClick(window.retryButton(), Qt::LeftButton);
    EXPECT_EQ(tries, 11) << "the wait ends at once";

    // A null callback takes the button away, while the sentence may still be shown.
    window.setStatus("нет связи с сервером, повтор через 4 с", nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(window.retryButton()->isVisible()) << "nothing for the player to do";
    // The button must return to its plain text here, not keep "Повторить сейчас" from the wait
    // before.
    window.setStatus("файла a.bin нет на сервере", [] {});
    QApplication::processEvents();
    EXPECT_EQ(window.retryButton()->text().toStdString(), "Повторить");
    window.setStatus("", nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(window.statusLabel()->isVisible());
}

}  // namespace
}  // namespace launcher
