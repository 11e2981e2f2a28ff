/*
 * Shows the sync's progress, speed, status and news in one window, and starts the game or a check
 * of its files. The calls workers make go through post(), which queues them for the UI thread;
 * setPlayerControls, setContent and the button handlers touch widgets directly and have to run on
 * that thread. Whether Play is enabled doubles as the sign that no sync or check runs: finishSync
 * turns it on, checkStarted turns it off, and the pause button, the settings dialog and the Return
 * key go by it. The bar, Play and the two rows are shared by successive contents, first the plain
 * column, then the carousel's.
 */
#include "ui/main_window.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "core/game/launch_game.h"
#include "core/net/transfer_controls.h"
#include "core/texts/log_line.h"
#include "core/texts/status_line.h"
#include "platform/launcher_files.h"
#include "platform/output.h"
#include "platform/process_exit.h"
#include "ui/carousel.h"
#include "ui/error_dialog.h"
#include "ui/keyboard.h"
#include "ui/news_item_widget.h"
#include "ui/news_row.h"
#include "ui/percent_bar_accessible.h"
#include "ui/settings_dialog.h"
#include "ui/window_text.h"

namespace launcher {

namespace {

// The bar runs 0..1; Qt's bar counts whole steps, so it gets fine ones.
constexpr int kProgressSteps = 1'000'000;

#ifndef _WIN32
// "wine, префикс Wine ~/Games/wow": the command as the player would type it.
std::string gameStartText(const GameSettings& game) {
    std::string text;
    // For display only: a word with a space is put in quotes, so /opt/my wine reads as one word,
    // but quotes inside a word are not escaped.
    for (const std::string& word : windowsGameCommand(game)) {
        if (!text.empty()) text += ' ';
        text += word.find(' ') == std::string::npos ? word : '"' + word + '"';
    }
    if (!game.winePrefix.empty()) text += window_text::kWinePrefix + game.winePrefix;
    return text;
}
#endif

}  // namespace

// The bar, Play and the two rows start without a parent; the content they are laid out in becomes
// their owner. Play stays disabled until finishSync.
MainWindow::MainWindow(ScreenSize screen, const char* version, QSize room)
    : screen_(screen),
      room_(room.isEmpty() ? QSize(static_cast<int>(screen.width), static_cast<int>(screen.height))
                           : room),
      progress_(new QProgressBar),
      speedRow_(new QWidget),
      speedLabel_(new QLabel),
      pauseButton_(new QPushButton(window_text::kPause)),
      settingsButton_(new QPushButton(window_text::kSettings)),
      button_(new QPushButton(window_text::kPlay)),
      statusRow_(new QWidget),
      statusLabel_(new QLabel),
      retryButton_(new QPushButton(window_text::kRetry)),
      frame_(new QVBoxLayout(this)) {
    setWindowTitle(QString(window_text::kTitle) + version);
    ScreenSize size = firstWindowSize(screen);
    setFixedSize(static_cast<int>(std::lround(size.width)),
                 static_cast<int>(std::lround(size.height)));
    frame_->setContentsMargins(0, 0, 0, 0);

    // Screen readers name the bar and read it as a per cent.
    static const bool percentBarForScreenReaders =
        (QAccessible::installFactory(&percentBarAccessible), true);
    (void)percentBarForScreenReaders;
    progress_->setObjectName("progress");
    progress_->setAccessibleName(window_text::kProgressSaid);
    progress_->setRange(0, kProgressSteps);
    // Writes "0%" over Qt's default format before the bar is first shown.
    applyProgress(0);
    speedLabel_->setObjectName("speedLabel");
    // Left to itself a QLabel guesses the format, and text that looks like markup would be
    // rendered as such.
    speedLabel_->setTextFormat(Qt::PlainText);
    speedRow_->setObjectName("speedRow");
    auto* speedLayout = new QHBoxLayout(speedRow_);
    speedLayout->setContentsMargins(0, 0, 0, 0);
    speedLayout->addWidget(speedLabel_, 1);
    for (QPushButton* b : {pauseButton_, settingsButton_}) {
        speedLayout->addWidget(b);
        // Without this, Return on one of these buttons could pass up to keyPressEvent and start
        // the game instead.
        clickOnReturn(b);
        b->hide();  // until the player's controls are given
    }
    pauseButton_->setObjectName("pauseButton");
    pauseButton_->setAccessibleName(window_text::kPauseSaid);
    settingsButton_->setObjectName("settingsButton");
    settingsButton_->setAccessibleName(window_text::kSettingsSaid);
    connect(pauseButton_, &QPushButton::clicked, [this] { togglePause(); });
    connect(settingsButton_, &QPushButton::clicked, [this] { openSettings(); });
    button_->setObjectName("button");
    connect(button_, &QPushButton::clicked, [this] { play(); });
    button_->setEnabled(false);
    clickOnReturn(button_);

    statusRow_->setObjectName("statusRow");
    auto* statusLayout = new QHBoxLayout(statusRow_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLabel_->setObjectName("statusLabel");
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setWordWrap(true);
    retryButton_->setObjectName("retryButton");
    statusLayout->addWidget(statusLabel_, 1);
    statusLayout->addWidget(retryButton_);
    // showStatus replaces retry_ in a queued call, so an action that sets a new status does not
    // overwrite itself while it runs.
    connect(retryButton_, &QPushButton::clicked, [this] {
        if (retry_) retry_();
    });
    clickOnReturn(retryButton_);
    retryButton_->hide();
    statusRow_->hide();
    showFocusClearly(this);
}

// Defined here, where Carousel is a complete type: the header only declares it, and unique_ptr
// needs the whole type to delete it.
MainWindow::~MainWindow() = default;

void MainWindow::setFirstContent() {
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->addWidget(progress_);
    rows->addWidget(speedRow_);
    rows->addWidget(button_);
    rows->addWidget(statusRow_);
    setContent(content);
}

// Centres on the whole screen first, then shifts the window into the area the taskbar leaves free.
// Does nothing when there is no screen.
void MainWindow::centreOnScreen() {
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect area = screen->geometry();
    QPoint centred(area.x() + (area.width() - width()) / 2,
                   area.y() + (area.height() - height()) / 2);
    // A window as large as the room left by the taskbar is kept clear of it.
    QRect room = screen->availableGeometry();
    // The frame's size is known only once the window is shown; before that the bare size has to
    // do.
    QSize outer = isVisible() ? frameGeometry().size() : size();
    // right() is the last pixel inside, hence the + 1: in a room 1920 wide from 0, a window 1000
    // wide may start from 0 to 920. The max keeps the upper bound from falling below the lower
    // one, which std::clamp requires; a window wider than the room starts at its left edge.
    centred.setX(
        std::clamp(centred.x(), room.x(), std::max(room.x(), room.right() + 1 - outer.width())));
    centred.setY(
        std::clamp(centred.y(), room.y(), std::max(room.y(), room.bottom() + 1 - outer.height())));
    move(centred);
}

void MainWindow::bringToFront() {
    // show() alone would leave a minimised window minimised.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

// Takes a widget other than the current content, because the old one is deleted.
void MainWindow::setContent(QWidget* content) {
    QWidget* old = content_;
    content_ = content;
    // News can arrive while an error dialog is up: content that comes in then has to start blocked
    // too.
    content->setEnabled(!inputBlocked_);
    frame_->addWidget(content);
    if (old != nullptr) {
        frame_->removeWidget(old);
        // Deferred, so a handler still running inside the old content can return first. Whatever
        // is still a child of it is deleted with it, so the shared widgets have to be in the new
        // content by then.
        old->deleteLater();
    }
    // New children are shown by queued calls, and hidden ones count for nothing in the
    // minimum size: measure once they are shown.
    QMetaObject::invokeMethod(
        this, [this] { growToContent(); }, Qt::QueuedConnection);
}

void MainWindow::growToContent() {
    // Fixed size, but never smaller than what the content needs, and never beyond the
    // screen: then the news row gives up what does not fit.
    QSize needed = frame_->totalMinimumSize();
    // Example: content that needs 900 in height with room for 860 gives an `over` of 40; the news
    // row's limit is its minimum less 40, and `needed` drops to 860.
    QSize room = roomForContent();
    QSize over(std::max(0, needed.width() - room.width()),
               std::max(0, needed.height() - room.height()));
    if (auto* row = findChild<NewsRow*>(); row != nullptr && !over.isNull()) {
        row->setLimit(row->minimumSizeHint() - over);
        needed -= over;
    }
    // Grows only: a window of 800 x 600 whose content needs 900 x 500 becomes 900 x 600, and
    // content that fits leaves size and position alone. The bound by `room` comes last, so it wins
    // where no news row could give way.
    if (needed.width() > width() || needed.height() > height()) {
        setFixedSize(size().expandedTo(needed).boundedTo(room));
        centreOnScreen();
    }
}

QSize MainWindow::roomForContent() const {
    // The title bar and borders that a window manager adds take room too.
    QSize decorations = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    // Before the window is shown its frame is unknown and counts as nothing.
    return room_ - decorations;
}

// Queued even when called on the UI thread, so `f` runs after the current handler returns and
// after the calls posted before it. `f` has to own what it captures, since the caller does not
// wait. Calls still queued when the window is destroyed are dropped.
template <class F>
void MainWindow::post(F&& f) {
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

void MainWindow::applyProgress(double value, const std::string& detail) {
    // Expects 0 to 1: 0.25 becomes step 250000. The bar moves at each call, even when the text
    // below stays the same.
    progress_->setValue(static_cast<int>(value * kProgressSteps));
    // The whole per cent, cut toward zero.
    QString text = QString::number(static_cast<int>(value * 100)) + "%";
    if (!detail.empty()) text += " · " + QString::fromStdString(detail);
    // Below this point screen readers are told of a change, so steps within the same per cent and
    // detail stay silent.
    if (text == progress_->format()) return;
    progress_->setFormat(text);
    progress_->setAccessibleDescription(QString::fromStdString(detail));
    QAccessibleValueChangeEvent changed(progress_, static_cast<int>(value * 100));
    QAccessible::updateAccessibility(&changed);
}

// Callable from any thread. If 0.1, 0.2 and 0.3 come in before the UI thread gets to them, one
// posted call shows 0.3 and the other two are never drawn.
void MainWindow::setProgress(double value, std::string detail) {
    {
        MutexLock lock(progressMutex_);
        bool posted = pendingProgress_.has_value();
        pendingProgress_.emplace(value, std::move(detail));
        if (posted) return;  // the call already posted shows this one
    }
    post([this] {
        std::pair<double, std::string> latest;
        {
            // The value is taken out under the lock and shown after it, so workers do not wait for
            // the drawing. It is there to take: a call is posted only when the slot was empty, and
            // only that call empties it. The reset lets the next setProgress post again.
            MutexLock lock(progressMutex_);
            latest = std::move(*pendingProgress_);
            pendingProgress_.reset();
        }
        applyProgress(latest.first, latest.second);
    });
}

// Once Play is on, only the label changes here; the pause button is then left to setPreloadText.
void MainWindow::setSpeedText(std::string text) {
    post([this, text = std::move(text)] {
        speedLabel_->setText(QString::fromStdString(text));
        // Cleared while the sync waits for the player alone (every file left given up):
        // a pause would hold nothing then. "Продолжить" always stays.
        if (controls_.transfers != nullptr && !button_->isEnabled() &&
            !controls_.transfers->paused())
            pauseButton_->setVisible(!text.empty());
    });
}

void MainWindow::setStatus(std::string text, std::function<void()> retry) {
    showStatus(std::move(text), std::move(retry), window_text::kRetry);
}

void MainWindow::setWaitStatus(std::string text, std::function<void()> now) {
    showStatus(std::move(text), std::move(now), window_text::kRetryNow);
}

// An empty text without an action hides the whole row, while an action alone still shows it.
// `offer` is kept as a bare pointer until the posted call runs, so it has to point to text that
// lasts.
void MainWindow::showStatus(std::string text, std::function<void()> retry, const char* offer) {
    post([this, text = std::move(text), retry = std::move(retry), offer]() mutable {
        QString shown = QString::fromStdString(text);
        // Announced when what it says changes, not at each second of a countdown.
        QString gist = shown;
        // "again in 10 s" and "again in 9 s" leave the same gist, so only the first is announced.
        gist.remove(QRegularExpression("[0-9]"));
        bool news = gist != statusGist_ && !shown.isEmpty();
        // Stored for an empty text as well: the same message after a clearing counts as new and is
        // announced again.
        statusGist_ = gist;
        statusLabel_->setText(shown);
        retry_ = std::move(retry);
        retryButton_->setText(offer);
        retryButton_->setVisible(static_cast<bool>(retry_));
        statusRow_->setVisible(!text.empty() || retry_);
        if (news) {
            QAccessibleEvent alert(statusLabel_, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
        }
    });
}

void MainWindow::finishSync() {
    post([this] {
        speedLabel_->setText(QString());
        pauseButton_->hide();  // nothing left to pause
        button_->setEnabled(true);
        // Play is what the player came for: it takes the focus as it comes on.
        button_->setDefault(true);
        // Comes after setEnabled, since a disabled widget does not accept the focus.
        button_->setFocus(Qt::OtherFocusReason);
        if (settings_ != nullptr) settings_->offerCheck(true);
        if (!isActiveWindow()) tellSyncEnded();
    });
}

// Quiet, in the speed label's place (no sync runs meanwhile); the pause holds it too.
void MainWindow::setPreloadText(std::string text, bool underWay) {
    post([this, text = std::move(text), underWay] {
        speedLabel_->setText(QString::fromStdString(text));
        // While Play is off the pause button stays, even with no preload under way.
        pauseButton_->setVisible(controls_.transfers != nullptr &&
                                 (underWay || !button_->isEnabled()));
    });
}

void MainWindow::showError(const Error& error, std::function<void()> retry) {
    post([this, error, retry = std::move(retry)] {
        // The flag outlasts the present content: setContent applies it to content that comes
        // later, and keyPressEvent checks it before starting the game.
        inputBlocked_ = true;
        if (content_ != nullptr) content_->setEnabled(false);
        std::function<void()> again;
        // Without a `retry` nothing lifts the block, and `again` stays empty. With one, the
        // content takes input again before `retry` runs.
        if (retry) {
            again = [this, retry] {
                inputBlocked_ = false;
                if (content_ != nullptr) content_->setEnabled(true);
                retry();
            };
        }
        errorShow(error, this, room_, std::move(again));
    });
}

void MainWindow::showNews(std::vector<DecodedNewsItem> entries) {
    // Set at once on the caller's thread, so hasNews() may be true while carousel() is still null.
    // The widgets are made in the posted call, because Qt allows them on the UI thread only.
    hasNews_ = true;
    post([this, entries = std::move(entries)] {
        QList<QWidget*> views;
        for (const DecodedNewsItem& entry : entries) views.append(makeNewsItemWidget(entry));
        carousel_ = std::make_unique<Carousel>(
            views, SharedWidgets{progress_, button_, speedRow_, statusRow_}, screen_,
            [this](QWidget* content) { setContent(content); });
        carousel_->showCurrentEntry();
    });
}

// Call on the UI thread: nothing is posted here. `transfers` is a plain pointer the window does
// not own, and it has to stay valid while the buttons can be used.
void MainWindow::setPlayerControls(PlayerControls controls) {
    controls_ = std::move(controls);
    pauseButton_->setVisible(controls_.transfers != nullptr && !button_->isEnabled());
    settingsButton_->show();
}

void MainWindow::togglePause() {
    if (controls_.transfers == nullptr) return;
    // The transfers' own state decides, not the button's text, so the two cannot drift apart
    // through this click.
    if (controls_.transfers->paused()) {
        controls_.transfers->resume();
        pauseButton_->setText(window_text::kPause);
        pauseButton_->setAccessibleName(window_text::kPauseSaid);
    } else {
        controls_.transfers->pause();
        pauseButton_->setText(window_text::kResume);
        pauseButton_->setAccessibleName(window_text::kResumeSaid);
    }
}

// The counterpart of finishSync, which turns Play and the dialog's check on again.
void MainWindow::checkStarted() {
    button_->setEnabled(false);
    if (settings_ != nullptr) settings_->offerCheck(false);
    pauseButton_->setVisible(controls_.transfers != nullptr);
}

void MainWindow::play() {
    Status started = launchGame(controls_.install, controls_.game);
    if (started.ok()) {
        // Any other choice leaves the window as it is.
        if (controls_.game.onStart == OnGameStart::Minimise) showMinimized();
        if (controls_.game.onStart == OnGameStart::Close) close();
        return;
    }
    // Set here, on the UI thread, before the check's own lines come through the queue.
    setStatus(status_line::gameNotStarted(started.error().code(), controls_.install.folder(),
                                          windowsGameCommand(controls_.game).front(),
                                          !controls_.game.command.empty()),
              nullptr);
    // Only a missing game starts a mend; after other failures Play stays on for another try. Play
    // goes off before the mend begins, so a second press cannot start another.
    if (started.error().code() == ErrorCode::NotFound && controls_.mendClient) {
        checkStarted();
        controls_.mendClient(controls_.install);
    }
}

// Gathers what the dialog may do from controls_; an action whose callback is not set stays empty.
// The callbacks use `this`, which outlives the dialog because exec() returns first.
void MainWindow::openSettings() {
    SettingsActions actions;
    actions.speedLimitKb = controls_.speedLimitKb;
    actions.speedChanged = [this](std::uint64_t kb) {
        // Remembered here so that the dialog shows the new cap when it is opened again. With no
        // callback to keep it, the change counts as kept.
        controls_.speedLimitKb = kb;
        return controls_.speedChanged ? controls_.speedChanged(kb) : true;
    };
    // A check while a sync runs would only race it: offered once Play is.
    if (controls_.checkFiles) {
        actions.checkFiles = [this] {
            checkStarted();
            controls_.checkFiles(controls_.install);
        };
    }
    if (controls_.clientFolderChosen) {
        actions.folderChosen = [this](const std::string& folder) {
            std::string refused = controls_.clientFolderChosen(folder);
            // A refusal returns before anything changes: the install stays on the old folder and
            // no check is announced.
            if (!refused.empty()) return refused;
            controls_.install = ClientInstall(folder);
            controls_.clientFolderRefused = false;
            checkStarted();
            return std::string();
        };
    }
    // Only the state at opening; checkStarted and finishSync update it while the dialog is open.
    actions.checkOffered = button_->isEnabled();
    actions.gameFolder =
        QDir::toNativeSeparators(
            QDir(QString::fromStdString(controls_.install.folder())).absolutePath())
            .toStdString();
    actions.folderRefused = controls_.clientFolderRefused;
    actions.pickFolder = controls_.pickFolder;
    actions.logFile =
        QDir::toNativeSeparators(QFileInfo(kLogFile).absoluteFilePath()).toStdString();
    // The path is copied into the lambda because `actions` itself is moved into the dialog below.
    actions.openGameFolder = [this, place = actions.gameFolder] { return open(place); };
    actions.openLog = [this, place = actions.logFile] { return open(place); };
#ifndef _WIN32
    actions.gameStart = gameStartText(controls_.game);
#endif
    SettingsDialog dialog(std::move(actions), this);
    // exec() runs its own event loop, so posted calls such as finishSync still arrive and reach
    // the dialog through this pointer. It is a QPointer and turns null when the dialog goes out of
    // scope.
    settings_ = &dialog;
    dialog.exec();
}

void MainWindow::tellSyncEnded() {
    const QString said = window_text::kSyncEnded;
    // A given notice replaces both the taskbar's alert and the tray message.
    if (controls_.notice) {
        controls_.notice(said);
        return;
    }
    QApplication::alert(this);  // the taskbar's button flashes until the window is active
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    // Made once and reused by later notices, so the icon stays in the tray and its clicks are
    // connected a single time.
    if (tray_ == nullptr) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(windowTitle());
        connect(tray_, &QSystemTrayIcon::activated, this, [this] { bringToFront(); });
        connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] { bringToFront(); });
        tray_->show();
    }
    tray_->showMessage(windowTitle(), said, QSystemTrayIcon::Information);
}

bool MainWindow::open(const std::string& place) const {
    // fromLocalFile makes a proper file URL of the path, so a drive letter or a "#" in it is not
    // taken for URL syntax.
    bool opened =
        controls_.open
            ? controls_.open(place)
            : QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(place)));
    // Support asks for the log: say where it is even when nothing opens it.
    if (!opened) printLine(log_line::notOpened(place));
    return opened;
}

// Gets the keys the focused widget did not use. It clicks Play rather than calling play(), so both
// ways run the same handler.
void MainWindow::keyPressEvent(QKeyEvent* event) {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && button_->isEnabled() && !inputBlocked_) {
        button_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Workers may sit in blocking network calls: end here, without waiting for them.
    event->accept();
    // play() ends here too, through close(), when the launcher is set to close once the game has
    // started.
    exitNow(0);
}

}  // namespace launcher
