#pragma once

// The launcher's window: news carousel, progress bar, status line and Play. Workers talk
// to it through posted calls only.

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/game/game_settings.h"
#include "platform/client_install.h"
#include "platform/mutex.h"
#include "ui/launcher_view.h"
#include "ui/screen_size.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QVBoxLayout;

namespace launcher {

class Carousel;
class SettingsDialog;
class TransferControls;

// What the player may decide from the window: pause, the speed cap, a check of the files.
struct PlayerControls {
    TransferControls* transfers = nullptr;
    std::uint64_t speedLimitKb = 0;  // as read at start
    // Applies and keeps a new cap (KB/s); false when it could not be kept for later runs.
    std::function<bool(std::uint64_t)> speedChanged;
    // Where the client is (the default until the start has read launcher.ini).
    ClientInstall install = ClientInstall::besideLauncher();
    // Read every file of the client again and mend them; fetch what went missing.
    std::function<void(const ClientInstall&)> checkFiles;
    std::function<void(const ClientInstall&)> mendClient;
    // Takes another client folder the player chose and checks it (the files that match
    // stay); why it cannot, in the player's words, else empty.
    std::function<std::string(const std::string&)> clientFolderChosen;
    std::function<std::string()> pickFolder;  // tests; the system's folder dialog when empty
    // The folder launcher.ini names cannot hold the client: no sync ran, another may be chosen.
    bool clientFolderRefused = false;
    GameSettings game;  // how Play starts a Windows game here
    // Opens a folder or file in the desktop's own program; false when none did. The
    // desktop's services when empty.
    std::function<bool(const std::string&)> open;
    // Tells a player who is elsewhere (the window not active) that the sync ended; the
    // tray's message and the taskbar's alert when empty.
    std::function<void(const QString&)> notice;
};

// The launcher's one window. Workers talk to it through LauncherView from any thread;
// each call is carried out on the UI thread, in the order the calls were made.
class MainWindow : public QWidget, public LauncherView {
    Q_OBJECT
public:
    // The title names `version`. The window never grows beyond `room` (the screen's area
    // without the taskbar; the whole screen when empty).
    MainWindow(ScreenSize screen, const char* version, QSize room = QSize());
    ~MainWindow() override;

    // The first content: progress bar, speed label and Play button, top to bottom.
    void setFirstContent();
    // Shows "Пауза" and "Настройки" beside the speed label, acting on `controls`.
    void setPlayerControls(PlayerControls controls);
    void centreOnScreen();
    // Shown, restored if minimised, in front of the others and active.
    void bringToFront();
    // Replaces the window's content; grows the fixed size to the content's minimum size.
    void setContent(QWidget* content);

    void setProgress(double value, std::string detail) override;
    void setSpeedText(std::string text) override;
    void setStatus(std::string text, std::function<void()> retry) override;
    void setWaitStatus(std::string text, std::function<void()> now) override;
    void finishSync() override;
    void setPreloadText(std::string text, bool underWay) override;
    void showError(const Error& error, std::function<void()> retry) override;
    void showNews(std::vector<DecodedNewsItem> entries) override;

    QProgressBar* progress() const { return progress_; }
    QLabel* speedLabel() const { return speedLabel_; }
    QPushButton* button() const { return button_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QPushButton* retryButton() const { return retryButton_; }
    QPushButton* pauseButton() const { return pauseButton_; }
    QPushButton* settingsButton() const { return settingsButton_; }
    // Opens the settings dialog (modal); returns once it is closed.
    void openSettings();
    Carousel* carousel() const { return carousel_.get(); }
    // Whether a news worker has handed the window its entries; from any thread.
    bool hasNews() const { return hasNews_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Return and Enter start the game once Play is enabled, wherever the focus is.
    void keyPressEvent(QKeyEvent* event) override;

private:
    template <class F>
    void post(F&& f);
    // The status line, and the button beside it named `offer` when there is an `action`.
    void showStatus(std::string text, std::function<void()> action, const char* offer);
    void applyProgress(double value, const std::string& detail = {});
    void growToContent();

    // The largest size the window's content may take on the screen.
    QSize roomForContent() const;

    ScreenSize screen_;
    QSize room_;
    bool inputBlocked_ = false;  // an error dialog is up: the content takes no input
    void togglePause();
    // Play: the game starts, or the status line says why not (and a missing game is
    // fetched again).
    void play();
    // Play off and the pause on while a check the player caused runs.
    void checkStarted();
    // "обновление завершено", where a player behind the game or a minimised window sees it.
    void tellSyncEnded();
    // Opens `place` for the player; a place nothing opens is logged.
    bool open(const std::string& place) const;

    QProgressBar* progress_;
    QWidget* speedRow_;  // the speed label, "Пауза" and "Настройки"
    QLabel* speedLabel_;
    QPushButton* pauseButton_;
    QPushButton* settingsButton_;
    PlayerControls controls_;
    QPointer<SettingsDialog> settings_;  // while open
    QSystemTrayIcon* tray_ = nullptr;    // made for the first notice, where there is a tray
    QPushButton* button_;
    QWidget* statusRow_;  // why the sync waits, and "Повторить" when it gave up on a file
    QLabel* statusLabel_;
    QPushButton* retryButton_;
    std::function<void()> retry_;
    QString statusGist_;  // the status line without its figures, last announced
    QVBoxLayout* frame_;
    QWidget* content_ = nullptr;
    std::unique_ptr<Carousel> carousel_;
    // The latest progress a worker set that the window has not shown yet: one posted call
    // shows it, however many came meanwhile (a large unchanged client settles thousands of
    // files a second).
    Mutex progressMutex_;
    std::optional<std::pair<double, std::string>> pendingProgress_ GUARDED_BY(progressMutex_);
    std::atomic<bool> hasNews_{false};
};

}  // namespace launcher
