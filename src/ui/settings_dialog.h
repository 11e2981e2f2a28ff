#pragma once

// The player's settings: the speed cap, "Проверить файлы", and the way to the game's folder
// and to the log. Every control has a spoken name, is reached with Tab and works with Return.

#include <QDialog>
#include <cstdint>
#include <functional>

class QPushButton;
class QSpinBox;

namespace launcher {

struct SettingsActions {
    std::uint64_t speedLimitKb = 0;                    // the cap now; 0: none
    std::function<void(std::uint64_t)> speedChanged;   // KB/s, 0: none; applied at once
    std::function<void()> checkFiles;                  // none while a sync runs
    std::function<void()> openGameFolder;
    std::function<void()> openLog;
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(SettingsActions actions, QWidget* parent);

    QSpinBox* speedLimit() const { return speedLimit_; }
    QPushButton* checkFilesButton() const { return checkFiles_; }

private:
    SettingsActions actions_;
    QSpinBox* speedLimit_;
    QPushButton* checkFiles_;
};

}  // namespace launcher
