/*
 * Turns the server's news list into entries with decoded pictures, in list order, and hands them
 * over in a single call. The downloads run in sequence on the calling thread, so the view hears
 * nothing until the last picture is settled. A picture that fails costs its entry only the image.
 */
#include "core/news/news_feed.h"

#include "core/net/protocol.h"
#include "core/net/records.h"
#include "core/news/picture.h"
#include "core/texts/log_line.h"
#include "platform/output.h"

namespace launcher {

void loadNews(const HttpClient& client, NewsView& view) {
    const std::string& baseUrl = client.settings().baseUrl;
    Result<Response> response = client.get(baseUrl + kNewsPath);
    if (!response.ok() || !response.value().bodyError.ok()) return;
    Result<std::vector<NewsItem>> items = readNewsList(response.value().body);
    if (!items.ok() || items.value().empty()) return;
    // Cut before the loop, so no picture is fetched for an entry that would not be shown.
    if (items.value().size() > kMaxNewsEntries) items.value().resize(kMaxNewsEntries);

    std::vector<DecodedNewsItem> entries;
    for (const NewsItem& item : items.value()) {
        DecodedNewsItem entry{item.Title, item.Content, {}};
        Result<QImage> picture = downloadImage(client, baseUrl + item.Img);
        if (picture.ok()) {
            entry.picture = std::move(picture.value());
        } else {
            printLine(log_line::pictureFailed(picture.error().text()));
        }
        entries.push_back(std::move(entry));
    }
    view.showNews(std::move(entries));
}

}  // namespace launcher
