/*
 * Fetches the news list and then the pictures one after another on the calling thread, and hands
 * the view all entries in a single call at the end. When the list cannot be fetched or read, or is
 * empty, the view is not called at all.
 */
#include "news/news_feed.h"

#include "base/output.h"
#include "news/picture.h"
#include "server/endpoints.h"

namespace launcher {

void loadNews(const HttpClient& client, LauncherView& view) {
    const std::string& baseUrl = client.settings().baseUrl;
    Result<Response> response = client.get(baseUrl + kNewsPath);
    if (!response.ok()) return;
    std::optional<std::vector<NewsItem>> items = readNewsList(response.value().body);
    if (!items || items->empty()) return;
    // Cut before the loop, so no picture is requested for an entry that would be dropped.
    if (items->size() > kMaxNewsEntries) items->resize(kMaxNewsEntries);

    std::vector<NewsEntry> entries;
    for (const NewsItem& item : *items) {
        NewsEntry entry{item.Title, item.Content, {}};
        Result<QImage> picture = downloadImage(client, baseUrl + item.Img);
        // A failed picture costs only the picture: the entry is still shown with its text.
        if (picture.ok()) {
            entry.picture = std::move(picture.value());
        } else {
            printLine("Ошибка при загрузке изображения: " + picture.error().text());
        }
        entries.push_back(std::move(entry));
    }
    view.showNews(std::move(entries));
}

}  // namespace launcher
