/*
 * Builds the modal settings form, whose controls call the functions in actions_ and report
 * failures through one shared notice label. A changed speed cap waits for a short timer, or for
 * the dialog to close, before it is handed on. Buttons are made by one helper that disables those
 * without an action, while offerCheck() later switches the file check and the folder choice as the
 * sync state changes.
 */
#include "ui/settings_dialog.h"

#include <QAccessible>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "core/startup/player_settings.h"
#include "ui/keyboard.h"
#include "ui/window_text.h"

namespace launcher {

namespace {

// The action runs before the dialog is accepted, so it still finds the dialog open. An empty
// action leaves the button disabled.
QPushButton* actionButton(const QString& text, const std::function<void()>& action, QDialog* dialog,
                          bool closes) {
    auto* button = new QPushButton(text);
    button->setAccessibleName(text);
    // Buttons in a dialog are auto-default otherwise, and Return pressed in the speed box could
    // click one.
    button->setAutoDefault(false);
    button->setEnabled(static_cast<bool>(action));
    // The action is captured by copy, because callers pass local functions that are gone by the
    // time of the click.
    QObject::connect(button, &QPushButton::clicked, dialog, [action, dialog, closes] {
        if (action) action();
        if (closes) dialog->accept();
    });
    clickOnReturn(button);
    return button;
}

}  // namespace

SettingsDialog::SettingsDialog(SettingsActions actions, QWidget* parent)
    : QDialog(parent),
      actions_(std::move(actions)),
      speedLimit_(new QSpinBox),
      notice_(new QLabel) {
    setWindowTitle(window_text::kSettings);
    setModal(true);
    auto* rows = new QVBoxLayout(this);

    auto* form = new QFormLayout;
    // The range comes before the value: a new spin box ends at 99 and would cut a cap of 1024 to
    // that.
    speedLimit_->setRange(0, static_cast<int>(kLargestSpeedLimitKb));
    speedLimit_->setSingleStep(128);
    speedLimit_->setSuffix(window_text::kSpeedLimitUnit);
    speedLimit_->setSpecialValueText(window_text::kNoSpeedLimit);
    // Clamped while still 64-bit, so a huge cap shows as the maximum and does not wrap in the cast
    // to int.
    speedLimit_->setValue(static_cast<int>(std::min(actions_.speedLimitKb, kLargestSpeedLimitKb)));
    speedLimit_->setAccessibleName(window_text::kSpeedLimitSaid);
    speedLimit_->setAccessibleDescription(window_text::kSpeedLimitHint);
    auto* label = new QLabel(window_text::kSpeedLimit);
    label->setBuddy(speedLimit_);
    form->addRow(label, speedLimit_);
    addClientFolderRow(form);
    if (!actions_.gameStart.empty()) {
        auto* gameStart = new QLabel(QString::fromStdString(actions_.gameStart));
        gameStart->setObjectName("gameStart");
        gameStart->setTextFormat(Qt::PlainText);
        gameStart->setTextInteractionFlags(Qt::TextSelectableByMouse);
        gameStart->setAccessibleName(window_text::kGameStartSaid);
        gameStart->setAccessibleDescription(window_text::kGameStartHint);
        gameStart->setToolTip(window_text::kGameStartHint);
        form->addRow(new QLabel(window_text::kGameStart), gameStart);
    }
    rows->addLayout(form);
    // Applied as the player stops typing: the running downloads follow within a second.
    typing_ = new QTimer(this);
    typing_->setSingleShot(true);
    typing_->setInterval(400);
    connect(typing_, &QTimer::timeout, this, [this] { applySpeedLimit(); });
    // Connected after the starting value is set, so filling the box does not count as typing. Each
    // further change starts the 400 ms anew.
    connect(speedLimit_, &QSpinBox::valueChanged, typing_, qOverload<>(&QTimer::start));

    checkFiles_ = actionButton(window_text::kCheckFiles, actions_.checkFiles, this, true);
    checkFiles_->setAccessibleDescription(window_text::kCheckFilesHint);
    // Touches chooseFolder_ too, so it must come after addClientFolderRow() has created that
    // button.
    offerCheck(actions_.checkOffered);
    rows->addWidget(checkFiles_);
    auto* folders = new QHBoxLayout;
    folders->addWidget(openButton(window_text::kOpenGameFolder, actions_.openGameFolder,
                                  window_text::kGameFolderNotOpened, actions_.gameFolder));
    folders->addWidget(openButton(window_text::kOpenLog, actions_.openLog,
                                  window_text::kLogNotOpened, actions_.logFile));
    rows->addLayout(folders);
    notice_->setObjectName("notice");
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->hide();
    rows->addWidget(notice_);
    // An empty lambda still counts as an action, which keeps this button enabled; an empty
    // std::function would disable it.
    QPushButton* close = actionButton(
        window_text::kClose, [] {}, this, true);
    rows->addWidget(close, 0, Qt::AlignRight);
    showFocusClearly(this);
}

void SettingsDialog::addClientFolderRow(QFormLayout* form) {
    auto* folder = new QLabel(QString::fromStdString(actions_.gameFolder));
    folder->setObjectName("clientFolder");
    folder->setTextFormat(Qt::PlainText);
    folder->setWordWrap(true);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder->setAccessibleName(window_text::kClientFolderSaid);
    std::function<void()> choose;
    if (actions_.folderChosen) choose = [this] { chooseFolder(); };
    // Does not close by itself: chooseFolder() accepts the dialog once the folder is taken.
    chooseFolder_ = actionButton(window_text::kChooseClientFolder, choose, this, false);
    chooseFolder_->setAccessibleDescription(window_text::kChooseClientFolderHint);
    chooseFolder_->setToolTip(window_text::kChooseClientFolderHint);
    auto* row = new QVBoxLayout;
    row->addWidget(folder);
    row->addWidget(chooseFolder_, 0, Qt::AlignLeft);
    form->addRow(new QLabel(window_text::kClientFolder), row);
}

void SettingsDialog::chooseFolder() {
    // A cancelled system dialog gives an empty string, which stays empty through the conversion,
    // so both ways of picking report a cancel alike.
    std::string picked =
        actions_.pickFolder
            ? actions_.pickFolder()
            : QDir::toNativeSeparators(
                  QFileDialog::getExistingDirectory(this, window_text::kChooseClientFolderTitle,
                                                    QString::fromStdString(actions_.gameFolder)))
                  .toStdString();
    if (picked.empty()) return;  // cancelled
    std::string refused = actions_.folderChosen(picked);
    // Runs on success as well, since an empty reason clears the notice of an earlier refusal.
    // After a refusal the dialog stays open for another choice.
    tell(QString::fromStdString(refused));
    if (refused.empty()) accept();
}

void SettingsDialog::offerCheck(bool offered) {
    // The callbacks are tested again here, as enabling by the offer alone would switch on a button
    // with nothing to run.
    checkFiles_->setEnabled(offered && actions_.checkFiles);
    // With offered false and folderRefused true, the check is off but the folder can still be
    // chosen.
    chooseFolder_->setEnabled((offered || actions_.folderRefused) && actions_.folderChosen);
}

QPushButton* SettingsDialog::openButton(const char* text, const std::function<bool()>& open,
                                        const char* failed, const std::string& place) {
    // Without a program for it the place is named, so the player can go there by hand.
    std::function<void()> act;
    if (open) {
        // Only the pointer in failed is copied, so its text must outlive the dialog, as the
        // window_text constants do.
        act = [this, open, failed, place] {
            tell(open() ? QString() : failed + QString::fromStdString(place));
        };
    }
    return actionButton(text, act, this, false);
}

void SettingsDialog::tell(const QString& failure) {
    notice_->setText(failure);
    notice_->setVisible(!failure.isEmpty());
    if (failure.isEmpty()) return;
    // Sent once the label is filled and visible, so that a screen reader can announce a text that
    // appears without taking the focus.
    QAccessibleEvent alert(notice_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void SettingsDialog::applySpeedLimit() {
    // When closing calls this early, the pending timeout must not apply the same cap a second
    // time.
    typing_->stop();
    if (!actions_.speedChanged) return;
    bool kept = actions_.speedChanged(static_cast<std::uint64_t>(speedLimit_->value()));
    tell(kept ? QString() : window_text::kSpeedLimitNotKept);
}

// Accepting, rejecting, Escape and the window's close button all end here, so a pending cap is
// applied whichever way the player leaves.
void SettingsDialog::done(int result) {
    if (typing_->isActive()) applySpeedLimit();  // typed, not applied yet
    QDialog::done(result);
}

}  // namespace launcher
