// The player's controls in the window: Pause/Continue beside the bar while files come,
// "Настройки" with the speed cap and "Проверить файлы", each reached and worked by keyboard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "core/net/transfer_controls.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"

namespace launcher {
namespace {

// Runs `act` on the settings dialog once it is open (it is modal: openSettings returns
// when it closes).
void withSettingsDialog(MainWindow& window, const std::function<void(SettingsDialog&)>& act) {
    // Set inside the timer's callback, so the check at the end fails if `act` was never reached.
    bool seen = false;
    // The timer must be set before openSettings, which blocks. With no event loop running yet it
    // can't fire here; it fires in the dialog's own loop, when the dialog is already the active
    // modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        act(*dialog);
        // Closing the dialog is what lets openSettings return. An ASSERT that fails in `act`
        // leaves only `act`, so this still runs; it is skipped when the action under test has
        // closed the dialog itself.
        if (dialog->isVisible()) dialog->reject();
    });
    window.openSettings();
    EXPECT_TRUE(seen);
}

// A window wired to callbacks that record what they are given. The callbacks hold `this` and the
// window holds a pointer to `transfers`, so the object must stay where it was built. The window is
// declared last and is therefore destroyed first, while everything its callbacks write to still
// exists.
struct Controlled {
    TransferControls transfers;
    std::vector<std::uint64_t> caps;
    int checks = 0;
    std::vector<std::string> checkedIn;  // the client folder of each check
    bool kept = true;                    // whether the cap is kept in launcher.ini
    std::string picked;                  // what the player picks in the folder dialog
    std::vector<std::string> chosen;     // the folders offered to the launcher
    MainWindow window{{1920, 1080}, LAUNCHER_TEST_VERSION};

    Controlled() {
        window.setFirstContent();
        // These callbacks stand where the launcher's own would, so a test steers the window
        // through `kept` and `picked` and reads the outcome from `caps`, `checks`, `checkedIn` and
        // `chosen`.
        window.setPlayerControls({.transfers = &transfers,
                                  .speedLimitKb = 512,
                                  .speedChanged =
                                      [this](std::uint64_t kb) {
                                          caps.push_back(kb);
                                          // False means that the cap is in force but was not
                                          // saved, which the dialog must tell the player.
                                          return kept;
                                      },
                                  .checkFiles =
                                      [this](const ClientInstall& install) {
                                          ++checks;
                                          checkedIn.push_back(install.folder());
                                      },
                                  .clientFolderChosen =
                                      [this](const std::string& folder) {
                                          chosen.push_back(folder);
                                          // An empty answer takes the folder; any text refuses it
                                          // and is the reason shown in the dialog. Only "/etc" is
                                          // refused here.
                                          return folder == "/etc" ? std::string("системная")
                                                                  : std::string();
                                      },
                                  .pickFolder = [this] { return picked; }});
        window.show();
        QApplication::processEvents();
    }
};

TEST(PlayerControls, PauseAndContinueWhileFilesComeThenGone) {
    Controlled c;
    QPushButton* pause = c.window.pauseButton();
    ASSERT_TRUE(pause->isVisible()) << "a sync is under way from the start";
    EXPECT_EQ(pause->text().toStdString(), "Пауза");
    EXPECT_FALSE(pause->accessibleName().isEmpty());

    // The button acts on the same TransferControls object the test holds, so the label and the
    // real state can be compared after each press.
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_TRUE(c.transfers.paused());
    EXPECT_EQ(pause->text().toStdString(), "Продолжить");
    // Outside a dialog a QPushButton by default answers Space but not Return, so Return is tried
    // separately from the click.
    pause->setFocus();
    QTest::keyClick(pause, Qt::Key_Return);
    EXPECT_FALSE(c.transfers.paused()) << "Return works it as a click does";
    EXPECT_EQ(pause->text().toStdString(), "Пауза");

    c.window.finishSync();
    QApplication::processEvents();
    EXPECT_FALSE(pause->isVisible()) << "nothing left to pause";
    EXPECT_TRUE(c.window.settingsButton()->isVisible());
}

// While the sync waits for the player alone (the speed cleared: every file left given up)
// a pause would hold nothing and is not offered; "Продолжить" stays whatever comes.
TEST(PlayerControls, PauseGoesWhileOnlyThePlayerCanHelp) {
    Controlled c;
    QPushButton* pause = c.window.pauseButton();
    // Any speed text counts as a transfer under way and an empty one as none, so this string alone
    // decides whether Pause is offered.
    c.window.setSpeedText("1.0 MB/s");
    QApplication::processEvents();
    EXPECT_TRUE(pause->isVisible());
    c.window.setSpeedText("");
    QApplication::processEvents();
    EXPECT_FALSE(pause->isVisible()) << "nothing under way to pause";
    // A speed of zero is still a text, so Pause comes back before the first byte does.
    c.window.setSpeedText("0 B/s");
    QApplication::processEvents();
    ASSERT_TRUE(pause->isVisible()) << "another try: files come again";
    // Now the transfers are paused when the speed is cleared. The same call that hid the button
    // above must leave it, or nothing beside the bar could lift the pause.
    QTest::mouseClick(pause, Qt::LeftButton);
    c.window.setSpeedText("");
    QApplication::processEvents();
    EXPECT_TRUE(pause->isVisible()) << "the player must be able to continue";
    EXPECT_EQ(pause->text().toStdString(), "Продолжить");
}

// The next version fetched ahead after Play: said quietly where the speed shows, and
// pausable while bytes still come; Play stays.
TEST(PlayerControls, APreloadIsQuietAndPausable) {
    Controlled c;
    c.window.finishSync();
    // The flag says whether bytes are still coming and decides on Pause by itself, although
    // finishSync has already hidden the button. The text goes to the label that finishSync
    // cleared.
    c.window.setPreloadText("обновление загружено: 1.5 из 7.0 МБ", true);
    QApplication::processEvents();
    EXPECT_EQ(c.window.speedLabel()->text().toStdString(), "обновление загружено: 1.5 из 7.0 МБ");
    EXPECT_TRUE(c.window.pauseButton()->isVisible());
    EXPECT_TRUE(c.window.button()->isEnabled());
    // At 7.0 of 7.0 the flag goes to false: Pause disappears and Play stays as it was.
    c.window.setPreloadText("обновление загружено: 7.0 из 7.0 МБ", false);
    QApplication::processEvents();
    EXPECT_FALSE(c.window.pauseButton()->isVisible()) << "nothing left to pause";
    EXPECT_TRUE(c.window.button()->isEnabled());
}

TEST(PlayerControls, TheCapAppliesOnceTypingPausesAndTheDialogShowsTheCurrentOne) {
    Controlled c;
    withSettingsDialog(c.window, [&c](SettingsDialog& dialog) {
        // 512 is the speedLimitKb given to setPlayerControls, so the dialog starts from the
        // window's settings and not from a default of its own.
        EXPECT_EQ(dialog.speedLimit()->value(), 512);
        EXPECT_FALSE(dialog.checkFilesButton()->isEnabled()) << "not while a sync runs";
        dialog.speedLimit()->setValue(2048);
        // The cap is applied after a delay, so events must run meanwhile; qWaitFor runs them and
        // returns as soon as the callback has recorded a value, or after 5 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&c] { return !c.caps.empty(); }, 5000))
            << "applied with the dialog still open";
        EXPECT_EQ(c.caps, std::vector<std::uint64_t>{2048});
        // Zero stands for no cap and is shown in words instead of a number.
        dialog.speedLimit()->setValue(0);
        EXPECT_EQ(dialog.speedLimit()->text().toStdString(), "без ограничения");
        // Typed digit by digit: only the number the player meant is applied.
        for (int kb : {3, 30, 300}) dialog.speedLimit()->setValue(kb);
    });
    EXPECT_EQ(c.caps, (std::vector<std::uint64_t>{2048, 300})) << "closing applies what was typed";
    withSettingsDialog(c.window, [&c](SettingsDialog& dialog) {
        EXPECT_EQ(dialog.speedLimit()->value(), 300) << "opened again: the cap last set";
        EXPECT_FALSE(dialog.noticeLabel()->isVisible());
        // Changed with the dialog already open: the answer is read when the next cap is applied,
        // so 400 below is the first one not kept.
        c.kept = false;  // launcher.ini cannot be written
        dialog.speedLimit()->setValue(400);
        // The notice can come only after the delayed callback has answered, hence the wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.noticeLabel()->isVisible(); }, 5000));
        EXPECT_EQ(dialog.noticeLabel()->text().toStdString(),
                  "ограничение действует, но не сохранено в launcher.ini (причина в журнале): "
                  "после перезапуска его не будет");
    });
}

// A sync that ends while the player is elsewhere is told ("обновление завершено"); one that
// ends before the player's eyes is not.
TEST(PlayerControls, TheEndOfASyncIsToldToAPlayerWhoIsElsewhere) {
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "elsewhere");
        // Declared before the window, as the notice callback writes to it for as long as the
        // window lives.
        std::vector<QString> told;
        MainWindow window{{1920, 1080}, LAUNCHER_TEST_VERSION};
        window.setFirstContent();
        window.setPlayerControls({.notice = [&](const QString& said) { told.push_back(said); }});
        window.show();
        QWidget game;  // the window the player is in
        game.show();
        // The two passes differ only in which window is in front when the sync ends.
        QWidget* front = active ? static_cast<QWidget*>(&window) : &game;
        QApplication::setActiveWindow(front);
        // Activation may take a moment. Without this wait the pass with the launcher in front
        // could end its sync while still counted as elsewhere, and be told by mistake.
        ASSERT_TRUE(QTest::qWaitForWindowActive(front));
        QApplication::processEvents();
        window.finishSync();
        QApplication::processEvents();
        // The whole list is compared, so a notice given twice fails as well.
        EXPECT_EQ(told,
                  active ? std::vector<QString>{} : std::vector<QString>{"обновление завершено"});
    }
}

// Opened during the download, the dialog offers the check as soon as Play comes on.
TEST(PlayerControls, CheckFilesFollowsPlayWhileTheDialogIsOpen) {
    Controlled c;
    // The dialog is opened before finishSync is called, so its button has to change while it is
    // shown, not just be right when it opens.
    withSettingsDialog(c.window, [&c](SettingsDialog& dialog) {
        EXPECT_FALSE(dialog.checkFilesButton()->isEnabled());
        c.window.finishSync();
        QApplication::processEvents();
        EXPECT_TRUE(dialog.checkFilesButton()->isEnabled());
    });
}

// No program for the folder or the log: the dialog names the place, the log says so.
TEST(PlayerControls, APlaceNothingOpensIsNamed) {
    for (bool opens : {false, true}) {
        std::vector<std::string> asked;
        MainWindow window{{1920, 1080}, LAUNCHER_TEST_VERSION};
        window.setFirstContent();
        // The return value says whether some program opened the place; `asked` keeps the places in
        // the order they were requested.
        window.setPlayerControls({.open = [&](const std::string& place) {
            asked.push_back(place);
            return opens;
        }});
        std::string printed;
        withSettingsDialog(window, [&](SettingsDialog& dialog) {
            // The folder comes first and the log second: asked[0] and asked[1] below rely on this
            // order, and the notice read after the loop is the one for the log.
            for (const char* text : {"Открыть папку игры", "Открыть журнал"}) {
                auto buttons = dialog.findChildren<QPushButton*>();
                // The buttons are found by the text on them, so a new wording has to be changed
                // here too.
                auto b = std::find_if(buttons.begin(), buttons.end(),
                                      [&](QPushButton* p) { return p->text() == text; });
                ASSERT_NE(b, buttons.end()) << text;
                // Captures can't be nested, so each click has its own and the outputs are joined
                // in `printed`.
                testing::internal::CaptureStdout();
                QTest::mouseClick(*b, Qt::LeftButton);
                printed += testing::internal::GetCapturedStdout();
                EXPECT_EQ(dialog.noticeLabel()->isVisible(), !opens);
            }
            if (!opens) {
                EXPECT_EQ(
                    dialog.noticeLabel()->text().toStdString(),
                    "в системе нет программы, чтобы открыть журнал; он здесь: " + asked.back());
            }
        });
        ASSERT_EQ(asked.size(), 2u);
        // Only the end of each path is compared, because the front depends on the directory the
        // test runs in.
        EXPECT_TRUE(asked[0].ends_with("WoWClient")) << asked[0];
        EXPECT_TRUE(asked[1].ends_with("launcher.log")) << asked[1];
        EXPECT_EQ(printed.find("Не открыто") != std::string::npos, !opens) << printed;
        // The printed output must name the log's path too, not just say that something was not
        // opened.
        if (!opens) {
            EXPECT_NE(printed.find(asked[1]), std::string::npos) << printed;
        }
    }
}

TEST(PlayerControls, CheckFilesOnceTheClientIsWholeTurnsPlayOff) {
    Controlled c;
    c.window.finishSync();
    QApplication::processEvents();
    ASSERT_TRUE(c.window.button()->isEnabled());
    withSettingsDialog(c.window, [](SettingsDialog& dialog) {
        QPushButton* check = dialog.checkFilesButton();
        ASSERT_TRUE(check->isEnabled());
        check->setFocus();
        QTest::keyClick(check, Qt::Key_Return);
        // The press itself closes the dialog, so the helper has nothing left to reject and
        // openSettings returns.
        EXPECT_FALSE(dialog.isVisible()) << "the check runs in the window, not the dialog";
    });
    EXPECT_EQ(c.checks, 1);
    // The check puts the window back into the state of a running sync: Play off and Pause shown,
    // until finishSync is called again.
    EXPECT_FALSE(c.window.button()->isEnabled()) << "Play waits for the check";
    EXPECT_TRUE(c.window.pauseButton()->isVisible()) << "a check that mends may download";
}

// Another folder: offered with the check; a refusal is said and changes nothing; a folder
// taken closes the dialog, turns Play off for its check, and is the one every later
// action goes by.
TEST(PlayerControls, AnotherClientFolderIsChosenInTheDialog) {
    Controlled c;
    withSettingsDialog(c.window, [](SettingsDialog& dialog) {
        EXPECT_FALSE(dialog.chooseFolderButton()->isEnabled()) << "not while a sync runs";
    });
    c.window.finishSync();
    QApplication::processEvents();
    withSettingsDialog(c.window, [&c](SettingsDialog& dialog) {
        // Found by its object name, which is part of what this test relies on; findChild gives
        // null if no label has that name.
        auto* shown = dialog.findChild<QLabel*>("clientFolder");
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->text().endsWith("WoWClient")) << shown->text().toStdString();
        QPushButton* choose = dialog.chooseFolderButton();
        ASSERT_TRUE(choose->isEnabled());
        EXPECT_FALSE(choose->accessibleDescription().isEmpty());
        QTest::mouseClick(choose, Qt::LeftButton);  // cancelled: nothing picked
        // An empty pick ends before clientFolderChosen is called, so a cancelled choice leaves no
        // trace in `chosen`.
        EXPECT_TRUE(c.chosen.empty());
        c.picked = "/etc";
        QTest::mouseClick(choose, Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible()) << "a refused folder leaves the dialog open";
        // The sentence is the callback's own answer, shown unchanged.
        EXPECT_EQ(dialog.noticeLabel()->text().toStdString(), "системная");
        c.picked = "/games/wow";
        choose->setFocus();
        QTest::keyClick(choose, Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
    });
    // "/etc" is in the list although it was refused: a picked folder is offered first, and the
    // answer decides what happens next.
    EXPECT_EQ(c.chosen, (std::vector<std::string>{"/etc", "/games/wow"}));
    EXPECT_FALSE(c.window.button()->isEnabled()) << "Play waits for the new folder's check";
    // Ends the check of the new folder; until then the dialog's buttons for the check and the
    // folder would be off.
    c.window.finishSync();
    QApplication::processEvents();
    withSettingsDialog(c.window, [](SettingsDialog& dialog) {
        // Both calls put the expected path into the form of the platform, since on Windows it
        // would have a drive and backslashes.
        EXPECT_EQ(dialog.findChild<QLabel*>("clientFolder")->text(),
                  QDir::toNativeSeparators(QDir("/games/wow").absolutePath()));
        QTest::mouseClick(dialog.checkFilesButton(), Qt::LeftButton);
    });
    // One entry only: taking the folder went through clientFolderChosen, and checkFiles was called
    // just for the button pressed afterwards, with the new folder.
    EXPECT_EQ(c.checkedIn, std::vector<std::string>{"/games/wow"});
}

TEST(PlayerControls, EveryControlHasASpokenNameAndIsReachedWithTab) {
    Controlled c;
    withSettingsDialog(c.window, [](SettingsDialog& dialog) {
        dialog.activateWindow();
        // Focus moves with Tab only in an active window, so the walk below must not start earlier.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.speedLimit()->setFocus();
        std::vector<QWidget*> reached;
        // The count has to cover the whole Tab chain of the dialog. Extra presses do no harm, as
        // the focus wraps round and widgets are just recorded again; a dialog with many more
        // controls would need a higher number.
        for (int i = 0; i < 12; ++i) {
            QWidget* focus = dialog.focusWidget();
            ASSERT_NE(focus, nullptr);
            // A spin box takes the focus through the line it edits.
            if (auto* spin = qobject_cast<QSpinBox*>(focus->parentWidget())) focus = spin;
            reached.push_back(focus);
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        }
        // The list comes from the dialog's real children, so a button or spin box added later is
        // checked without a change here.
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            bool control = qobject_cast<QAbstractButton*>(w) != nullptr ||
                           qobject_cast<QAbstractSpinBox*>(w) != nullptr;
            // Hidden and disabled widgets can't take the focus. No finishSync was called here, so
            // the buttons for the check and for the folder are off and are passed over.
            if (!control || !w->isVisible() || !w->isEnabled()) continue;
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
            EXPECT_NE(std::find(reached.begin(), reached.end(), w), reached.end())
                << w->accessibleName().toStdString() << " is not reached with Tab";
        }
    });
}

#ifndef _WIN32
// On Linux the dialog says how a Windows game starts here, as launcher.ini says it.
TEST(PlayerControls, TheDialogSaysHowTheGameStarts) {
    struct Case {
        GameSettings game;
        std::string said;
    };
    // With no command set the dialog says "wine". In the second case the path holds a space and is
    // put in quotes so that it reads as one word, while --x needs none; the prefix is shown as
    // written, with its "~" not expanded.
    const Case cases[] = {
        {{}, "wine"},
        {{.command = {"/opt/my wine/wine", "--x"}, .winePrefix = "~/Games/wow"},
         "\"/opt/my wine/wine\" --x, префикс Wine ~/Games/wow"},
    };
    for (const Case& c : cases) {
        MainWindow window{{1920, 1080}, LAUNCHER_TEST_VERSION};
        window.setFirstContent();
        window.setPlayerControls({.game = c.game});
        withSettingsDialog(window, [&c](SettingsDialog& dialog) {
            auto* shown = dialog.findChild<QLabel*>("gameStart");
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->text().toStdString(), c.said);
            EXPECT_FALSE(shown->accessibleName().isEmpty());
        });
    }
}
#endif

}  // namespace
}  // namespace launcher
