#pragma once

#include <QImage>
#include <string>
#include <string_view>

#include "core/net/http_client.h"
#include "platform/error.h"

namespace launcher {

// The picture format named by the leading bytes: "PNG", "JPEG", "BMP", "TIFF" or "ICO";
// empty for anything else (GIF, WebP, SVG among them), which the launcher does not show.
std::string_view pictureFormat(std::string_view bytes);

// Decodes picture bytes of an accepted format. The error is the decoder's own text.
Result<QImage> decodePicture(std::string_view bytes);

// Fetches and decodes one news picture.
Result<QImage> downloadImage(const HttpClient& client, const std::string& url);

}  // namespace launcher
