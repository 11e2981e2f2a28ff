#include "ui/settings_dialog.h"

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

QPushButton* actionButton(const QString& text, const std::function<void()>& action, QDialog* dialog,
                          bool closes) {
    auto* button = new QPushButton(text);
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    button->setEnabled(static_cast<bool>(action));
    QObject::connect(button, &QPushButton::clicked, dialog, [action, dialog, closes] {
        if (action) action();
        if (closes) dialog->accept();
    });
    clickOnReturn(button);
    return button;
}

}  // namespace

SettingsDialog::SettingsDialog(SettingsActions actions, QWidget* parent)
    : QDialog(parent), actions_(std::move(actions)), speedLimit_(new QSpinBox) {
    setWindowTitle(window_text::kSettings);
    setModal(true);
    auto* rows = new QVBoxLayout(this);

    auto* form = new QFormLayout;
    speedLimit_->setRange(0, static_cast<int>(kLargestSpeedLimitKb));
    speedLimit_->setSingleStep(128);
    speedLimit_->setSuffix(window_text::kSpeedLimitUnit);
    speedLimit_->setSpecialValueText(window_text::kNoSpeedLimit);
    speedLimit_->setValue(static_cast<int>(std::min(actions_.speedLimitKb, kLargestSpeedLimitKb)));
    speedLimit_->setAccessibleName(window_text::kSpeedLimitSaid);
    speedLimit_->setAccessibleDescription(window_text::kSpeedLimitHint);
    auto* label = new QLabel(window_text::kSpeedLimit);
    label->setBuddy(speedLimit_);
    form->addRow(label, speedLimit_);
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
    connect(speedLimit_, &QSpinBox::valueChanged, typing_, qOverload<>(&QTimer::start));

    checkFiles_ = actionButton(window_text::kCheckFiles, actions_.checkFiles, this, true);
    checkFiles_->setAccessibleDescription(window_text::kCheckFilesHint);
    rows->addWidget(checkFiles_);
    auto* folders = new QHBoxLayout;
    folders->addWidget(
        actionButton(window_text::kOpenGameFolder, actions_.openGameFolder, this, false));
    folders->addWidget(actionButton(window_text::kOpenLog, actions_.openLog, this, false));
    rows->addLayout(folders);
    QPushButton* close = actionButton(
        window_text::kClose, [] {}, this, true);
    rows->addWidget(close, 0, Qt::AlignRight);
    showFocusClearly(this);
}

void SettingsDialog::applySpeedLimit() {
    typing_->stop();
    if (actions_.speedChanged)
        actions_.speedChanged(static_cast<std::uint64_t>(speedLimit_->value()));
}

void SettingsDialog::done(int result) {
    if (typing_->isActive()) applySpeedLimit();  // typed, not applied yet
    QDialog::done(result);
}

}  // namespace launcher
