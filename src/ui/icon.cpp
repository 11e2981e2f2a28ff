/*
 * Decodes ICO bytes held in memory, image by image, into one QIcon; if none decodes, the icon
 * stays null.
 */
#include "ui/icon.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPixmap>

namespace launcher {

QIcon iconFromIco(std::span<const unsigned char> ico) {
    // No copy is made: the span must stay valid until decoding ends.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(ico.data()),
                                               static_cast<qsizetype>(ico.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    // Image 0 needs no jump, and a reported count of 0 still gets one read attempt.
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace launcher
