#pragma once

#include <vector>

#include "core/news/decoded_news_item.h"

namespace launcher {

// Where the news worker hands its entries: the window builds the carousel from them.
class NewsView {
public:
    virtual ~NewsView() = default;
    // The news carousel with one to three entries, as the window's final layout.
    virtual void showNews(std::vector<DecodedNewsItem> entries) = 0;
};

}  // namespace launcher
