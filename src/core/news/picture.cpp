/*
 * Fetches a picture and decodes it, choosing the decoder from the leading bytes alone.
 * downloadImage passes a complete body with status 200 to decodePicture, which asks pictureFormat
 * for the format name and gives it to Qt. Bytes that match no signature are refused before Qt sees
 * them.
 */
#include "core/news/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "core/texts/error_text.h"

namespace launcher {

std::string_view pictureFormat(std::string_view bytes) {
    struct Signature {
        std::string_view magic;
        std::string_view format;
    };
    // Lengths are explicit because some signatures contain zero bytes, where a view made from the
    // bare literal would end. The ICO one would shrink to nothing, and every input starts with
    // that.
    static constexpr Signature kAccepted[] = {
        {{"\x89PNG\r\n\x1a\n", 8}, "PNG"},
        {{"\xFF\xD8\xFF", 3}, "JPEG"},
        {{"BM", 2}, "BMP"},
        {{"II*\0", 4}, "TIFF"},
        {{"MM\0*", 4}, "TIFF"},
        {{"\0\0\1\0", 4}, "ICO"},
    };
    for (const Signature& s : kAccepted) {
        if (bytes.starts_with(s.magic)) return s.format;
    }
    return {};
}

Result<QImage> decodePicture(std::string_view bytes) {
    const std::string undecodable = error_text::pictureUndecodable();
    std::string_view format = pictureFormat(bytes);
    // Qt's own words for a format it is not asked to read.
    if (format.empty())
        return Error::wrap(ErrorCode::BadAnswer, undecodable, "Unsupported image format");

    // fromRawData does not copy, so the caller's bytes must stay in place until the read is over.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QByteArray(format.data(), static_cast<qsizetype>(format.size())));
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    // A null image with UnknownError has no specific cause to quote and falls through to the
    // empty-picture error.
    if (image.isNull() && reader.error() != QImageReader::UnknownError) {
        return Error::wrap(ErrorCode::BadAnswer, undecodable, reader.errorString().toStdString());
    }
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        return Error(ErrorCode::BadAnswer, error_text::pictureEmpty());
    }
    image.detach();  // the bytes it was read from belong to the caller
    return image;
}

Result<QImage> downloadImage(const HttpClient& client, const std::string& url) {
    Result<Response> response = client.get(encodeUrlBytes(url), kPictureBodyLimit);
    if (!response.ok()) return Error::wrap(error_text::pictureRequestFailed(), response.error());
    const Response& r = response.value();
    // Comes before the bodyError check, so an error page that also broke off is reported by its
    // status.
    if (r.head.code != 200) {
        return Error(ErrorCode::HttpStatus, error_text::pictureStatus(r.head.code));
    }
    if (!r.bodyError.ok()) return Error::wrap(error_text::pictureReadFailed(), r.bodyError.error());
    return decodePicture(r.body);
}

}  // namespace launcher
