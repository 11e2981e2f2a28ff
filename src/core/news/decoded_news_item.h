#pragma once

#include <QImage>
#include <string>

namespace launcher {

// A news item as the news worker hands it to the window: its texts and, where the
// picture could be had, the decoded picture (null otherwise).
struct DecodedNewsItem {
    std::string title;
    std::string content;
    QImage picture;
};

}  // namespace launcher
