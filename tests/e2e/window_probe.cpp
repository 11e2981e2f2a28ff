// Linked only into the end-to-end test builds of the launcher: reports on standard
// output where the Play button is and whether it is enabled, and whether the news layout
// is up, so that a test can click Play (or Pause) in a real X server. Not part of the product.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>

namespace {

std::string describe() {
    std::string play;
    std::string retry;
    std::string pause;
    std::string settings;
    std::string status;
    int progress = 0;
    std::string barText;
    bool news = false;
    for (QWidget* w : QApplication::allWidgets()) {
        QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (w->objectName() == "button" && w->isVisible()) {
            play = "play enabled=" + std::to_string(w->isEnabledTo(w->window())) +
                   " x=" + std::to_string(r.x()) + " y=" + std::to_string(r.y()) +
                   " w=" + std::to_string(r.width()) + " h=" + std::to_string(r.height());
        }
        if (w->objectName() == "retryButton" && w->isVisible() && w->isEnabledTo(w->window())) {
            retry = " retry=" + std::to_string(r.x() + r.width() / 2) + "," +
                    std::to_string(r.y() + r.height() / 2);
        }
        if (w->objectName() == "pauseButton" && w->isVisible()) {
            // "Пауза" while files come, "Продолжить" while paused
            bool paused = static_cast<QPushButton*>(w)->text() != "Пауза";
            pause = std::string(paused ? " continue=" : " pause=") +
                    std::to_string(r.x() + r.width() / 2) + "," +
                    std::to_string(r.y() + r.height() / 2);
        }
        if (w->objectName() == "settingsButton" && w->isVisible() && w->isEnabledTo(w->window()))
            settings = " settings=" + std::to_string(r.x() + r.width() / 2) + "," +
                       std::to_string(r.y() + r.height() / 2);
        if (auto* bar = qobject_cast<QProgressBar*>(w);
            bar != nullptr && w->objectName() == "progress") {
            progress = bar->value();
            barText = bar->text().toStdString();
        }
        if (auto* label = qobject_cast<QLabel*>(w);
            label != nullptr && w->objectName() == "statusLabel" && w->isVisible())
            status = label->text().toStdString();
        news = news || (w->objectName() == "newsArea" && w->isVisible());
    }
    if (play.empty()) return play;
    return play + (news ? " news=1" : "") + " progress=" + std::to_string(progress) + retry +
           pause + settings + " bar=" + barText + " status=" + status;
}

void startProbe() {
    auto* timer = new QTimer(qApp);
    auto* last = new std::string;
    QObject::connect(timer, &QTimer::timeout, [last] {
        std::string now = describe();
        if (now != *last && !now.empty()) {
            std::printf("probe: %s\n", now.c_str());
            std::fflush(stdout);
            *last = now;
        }
    });
    timer->start(100);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
