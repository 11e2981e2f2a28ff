/*
 * Pins down which picture formats are taken and how the others are refused. pictureFormat() names
 * a format from the bytes alone, and decodePicture() returns an image or a BadAnswer error.
 * Samples come from Qt's own writers where these can make them, and from byte arrays in the code
 * where they cannot.
 */
#include "core/news/picture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

namespace launcher {
namespace {

// The check on save() makes a Qt without a writer for the format show up here by name, rather than
// later as a picture that will not decode.
std::string encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

QImage sample() {
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 40));
    return image;
}

// A 1 x 1 uncompressed big-endian ("MM") TIFF, which Qt only reads.
std::string bigEndianTiff() {
    const unsigned char bytes[] = {
        'M',  'M', 0, 42, 0, 0, 0, 8,                // header, first directory at 8
        0,    8,                                     // 8 entries
        1,    0,   0, 3,  0, 0, 0, 1, 0, 1, 0, 0,    // width 1
        1,    1,   0, 3,  0, 0, 0, 1, 0, 1, 0, 0,    // height 1
        1,    2,   0, 3,  0, 0, 0, 1, 0, 8, 0, 0,    // 8 bits per sample
        1,    3,   0, 3,  0, 0, 0, 1, 0, 1, 0, 0,    // no compression
        1,    6,   0, 3,  0, 0, 0, 1, 0, 1, 0, 0,    // black is zero
        1,    17,  0, 4,  0, 0, 0, 1, 0, 0, 0, 110,  // strip at 110
        1,    22,  0, 3,  0, 0, 0, 1, 0, 1, 0, 0,    // one row per strip
        1,    23,  0, 4,  0, 0, 0, 1, 0, 0, 0, 1,    // strip of 1 byte
        0,    0,   0, 0,                             // no next directory
        0x80,                                        // the pixel
    };
    // The length is passed because the data holds zero bytes, at which a plain C string would end.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// An array and not a pointer, so that sizeof gives the length; the terminator is taken off where
// it is used.
const char kGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01\x00\x00\x00\x00"
    "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";

TEST(Picture, AcceptedFormatsAreRecognisedByTheirBytes) {
    struct Case {
        std::string bytes;
        std::string_view format;
    };
    const Case cases[] = {
        {encode(sample(), "PNG"), "PNG"}, {encode(sample(), "JPEG"), "JPEG"},
        {encode(sample(), "BMP"), "BMP"}, {encode(sample(), "TIFF"), "TIFF"},
        {bigEndianTiff(), "TIFF"},        {encode(sample(), "ICO"), "ICO"},
    };
    // Recognition and decoding are checked apart: a format could be named correctly and still have
    // no working decoder in this Qt. TIFF comes twice, so that the big-endian form is covered
    // whatever Qt writes.
    for (const Case& c : cases) {
        EXPECT_EQ(pictureFormat(c.bytes), c.format);
        Result<QImage> image = decodePicture(c.bytes);
        ASSERT_TRUE(image.ok()) << c.format << ": " << image.error().text();
        EXPECT_FALSE(image.value().isNull());
    }
}

#ifdef _WIN32
// The Windows build has no WebP writer: a small WebP file as bytes (34: the RIFF size says
// 26 after the first 8).
constexpr char kWebp[] =
    "RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\0\0\0\x10\x07\x10\x11\x11\x88\x88\xfe\x07\0";
// An escape mistyped so that the length changes stops the build here. The 1 is the terminator the
// compiler adds.
static_assert(sizeof kWebp - 1 == 34);
#endif

// GIF, WebP, SVG, plain text and no bytes at all end in the same error. Its "(PNG)" is fixed
// wording and does not say what was found.
TEST(Picture, OtherFormatsAreRejectedEvenWhenQtCouldReadThem) {
    const std::string cases[] = {
        std::string(kGif, sizeof kGif - 1),
#ifdef _WIN32
        std::string(kWebp, sizeof kWebp - 1),
#else
        encode(sample(), "WEBP"),
#endif
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)",
        "plain text",
        "",
    };
    for (const std::string& bytes : cases) {
        Result<QImage> image = decodePicture(bytes);
        ASSERT_FALSE(image.ok()) << bytes.substr(0, 4);
        EXPECT_EQ(image.error().code(), ErrorCode::BadAnswer);
        EXPECT_EQ(image.error().text(),
                  "ошибка при декодировании изображения (PNG): Unsupported image format");
    }
}

TEST(Picture, BrokenPictureOfAnAcceptedFormatFailsToDecode) {
    std::string png = encode(sample(), "PNG");
    // Twenty bytes are the 8 of the PNG signature, 8 of the first chunk's length and type, and 4
    // of its data. The format is still recognised, so the failure comes from the decoder.
    Result<QImage> image = decodePicture(png.substr(0, 20));
    ASSERT_FALSE(image.ok());
    EXPECT_TRUE(image.error().text().starts_with("ошибка при декодировании изображения (PNG): "))
        << image.error().text();
}

}  // namespace
}  // namespace launcher
