#pragma once

// The player's settings: the speed cap, "Проверить файлы", and the way to the game's folder
// and to the log. Every control has a spoken name, is reached with Tab and works with Return.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QFormLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace launcher {

struct SettingsActions {
    std::uint64_t speedLimitKb = 0;  // the cap now; 0: none
    // KB/s, 0: none; once typing pauses. False: applied, but not kept for later runs.
    std::function<bool(std::uint64_t)> speedChanged;
    std::function<void()> checkFiles;  // off until offerCheck(true)
    bool checkOffered = false;         // no check while a sync runs
    // Each opens its place in the desktop's own program: false when none opened it.
    std::function<bool()> openGameFolder;
    std::function<bool()> openLog;
    std::string gameFolder;  // the places themselves, named when nothing opens them
    std::string logFile;
    // The choice of another client folder (shown as `gameFolder`): `pickFolder` asks the
    // player for one (the system's folder dialog when empty; "" when they cancelled), and
    // `folderChosen` takes it, returning why it cannot (empty: taken, the check runs).
    // Offered with the check, and always while the folder launcher.ini names is refused.
    bool folderRefused = false;
    std::function<std::string()> pickFolder;
    std::function<std::string(const std::string&)> folderChosen;
    // How a Windows game starts here ("wine, префикс Wine ~/Games/wow"); empty: not shown
    // (Windows starts it itself).
    std::string gameStart;
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(SettingsActions actions, QWidget* parent);

    QSpinBox* speedLimit() const { return speedLimit_; }
    QPushButton* checkFilesButton() const { return checkFiles_; }
    QPushButton* chooseFolderButton() const { return chooseFolder_; }
    // What the player's last action could not do, in plain words (hidden while nothing
    // failed): a folder or the log nothing opens, a cap not kept.
    QLabel* noticeLabel() const { return notice_; }
    // "Проверить файлы" and the folder's choice follow Play while the dialog is open.
    void offerCheck(bool offered);

    // Closing applies a cap still being typed.
    void done(int result) override;

private:
    void applySpeedLimit();
    void chooseFolder();
    void addClientFolderRow(QFormLayout* form);
    QPushButton* openButton(const char* text, const std::function<bool()>& open, const char* failed,
                            const std::string& place);

    SettingsActions actions_;
    QSpinBox* speedLimit_;
    QPushButton* checkFiles_;
    QPushButton* chooseFolder_ = nullptr;
    QLabel* notice_;
    void tell(const QString& failure);
    // Running while a cap is typed and not applied: it applies once the player stops
    // typing, so "1024" is never 1, 10 and 102 on the way.
    QTimer* typing_;
};

}  // namespace launcher
