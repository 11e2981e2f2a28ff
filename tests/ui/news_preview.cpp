// Shows the launcher window with three news entries, as the news worker would leave it,
// so that a test can look at the real layout in a real X server.
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <optional>

#include "core/failure/failure.h"
#include "core/net/transfer_controls.h"
#include "core/texts/status_line.h"
#include "ui/main_window.h"
#include "ui/screen_size.h"

using namespace launcher;

namespace {

QImage picture(QColor from, QColor to) {
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 360);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(320, 180), 90, 90);
    return image;
}

}  // namespace

// "--tall": the first entry has hundreds of lines, more than the screen can hold.
// "--status KEY": the status line says the server has no file KEY (a name from outside).
// "--settings": the player's controls beside the bar, and the settings dialog open.
// "--preload": Play enabled, the next version coming in the background.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool tall = argc > 1 && std::string(argv[1]) == "--tall";
    std::optional<std::string> statusKey;
    if (argc > 2 && std::string(argv[1]) == "--status") statusKey = argv[2];
    bool settings = argc > 1 && std::string(argv[1]) == "--settings";
    bool preload = argc > 1 && std::string(argv[1]) == "--preload";
    std::string raid = "Ледяная Корона ждёт героев.\nСбор в Даларане в 20:00.";
    for (int i = 1; tall && i <= 300; ++i) raid += "\nСтрока " + std::to_string(i);
    MainWindow window(primaryScreenSize(), LAUNCHER_TEST_VERSION, primaryScreenRoom());
    TransferControls transfers;
    window.setPlayerControls({.transfers = &transfers,
                              .speedLimitKb = 1024,
                              .speedChanged = [](std::uint64_t) { return true; },
                              .checkFiles = [](const ClientInstall&) {}});
    window.setFirstContent();
    window.centreOnScreen();
    window.show();
    window.showNews({
        {"Открыт новый рейд", raid, picture(Qt::darkBlue, Qt::cyan)},
        {"Обновление клиента", "Патч 3.3.5a: исправления и новые предметы.",
         picture(Qt::darkRed, Qt::yellow)},
        {"Турнир арены", "Регистрация открыта до пятницы.", QImage()},
    });
    window.setProgress(0.42, "");
    window.setSpeedText("Общая скорость: 3.25 MB/s");
    if (statusKey)
        window.setStatus(status_line::givenUp(Cause::NotOnServer, *statusKey,
                                              "WoWClient/" + *statusKey, "", false),
                         [] {});
    if (preload) {
        window.setProgress(1, "");
        window.finishSync();
        window.setPreloadText("обновление загружено: 1234 из 5678 МБ", true);
    }
    if (settings) QTimer::singleShot(500, &window, [&window] { window.openSettings(); });
    return app.exec();
}
