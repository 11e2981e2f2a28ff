// Shows the launcher window with three news entries, as the news worker would leave it,
// so that a test can look at the real layout in a real X server.
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>

#include "ui/main_window.h"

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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    MainWindow window(primaryScreenSize(), LAUNCHER_TEST_VERSION);
    window.setFirstContent();
    window.centreOnScreen();
    window.show();
    window.showNews({
        {"Открыт новый рейд", "Ледяная Корона ждёт героев.\nСбор в Даларане в 20:00.",
         picture(Qt::darkBlue, Qt::cyan)},
        {"Обновление клиента", "Патч 3.3.5a: исправления и новые предметы.",
         picture(Qt::darkRed, Qt::yellow)},
        {"Турнир арены", "Регистрация открыта до пятницы.", QImage()},
    });
    window.setProgress(0.42);
    window.setSpeedText("Общая скорость: 3.25 MB/s");
    return app.exec();
}
