#include "ui/one_launcher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#endif

namespace launcher {

namespace {

// The same folder gives the same name, however it was reached.
QString folderKey(const QString& folder) {
    QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty()) path = QDir(folder).absolutePath();
#ifdef _WIN32
    path = path.toLower();  // one folder, however a shortcut spells it
#endif
    QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

QString lockBase(const QString& folder) {
    return QDir(QDir::tempPath()).filePath("morvek-launcher-" + folderKey(folder));
}

}  // namespace

OneLauncher::OneLauncher(const QString& folder)
    : lockPath_(lockBase(folder) + ".lock"),
      raisePath_(lockBase(folder) + ".raise"),
      lock_(lockPath_) {
    // Held for the whole run: only a holder that is gone makes it stale.
    lock_.setStaleLockTime(std::chrono::milliseconds(0));
}

bool OneLauncher::take(std::chrono::milliseconds wait) {
    if (lock_.tryLock(wait)) return true;
    return lock_.error() != QLockFile::LockFailedError;
}

void OneLauncher::askHolderToShow() const {
#ifdef _WIN32
    // Only the program the player just started may hand the front to another.
    qint64 pid = 0;
    QString host, app;
    if (lock_.getLockInfo(&pid, &host, &app)) AllowSetForegroundWindow(static_cast<DWORD>(pid));
#endif
    QFile raise(raisePath_);
    if (raise.open(QIODevice::WriteOnly | QIODevice::Append)) raise.write("show\n");
}

void OneLauncher::onShowAsked(std::function<void()> show) {
    QFile raise(raisePath_);
    if (!raise.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    raise.close();
    watcher_ = std::make_unique<QFileSystemWatcher>(QStringList{raisePath_});
    QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, watcher_.get(),
                     [this, show = std::move(show)] {
                         QFile seen(raisePath_);
                         if (seen.size() == 0) return;  // our own truncation
                         seen.open(QIODevice::WriteOnly | QIODevice::Truncate);
                         // Some systems stop watching a file once it is rewritten.
                         if (!watcher_->files().contains(raisePath_)) watcher_->addPath(raisePath_);
                         show();
                     });
}

}  // namespace launcher
