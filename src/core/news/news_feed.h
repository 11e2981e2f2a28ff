#pragma once

#include "core/net/http_client.h"
#include "core/news/news_view.h"

namespace launcher {

inline constexpr std::size_t kMaxNewsEntries = 3;

// The news worker: fetches the news list and the pictures of its first three entries,
// one after another, then asks the window for the carousel. When the list cannot be had
// or is empty it ends silently and the window keeps its first content.
void loadNews(const HttpClient& client, NewsView& view);

}  // namespace launcher
