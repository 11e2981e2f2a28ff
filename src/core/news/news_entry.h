#pragma once

#include <QImage>
#include <string>

namespace launcher {

// One news entry as the news worker hands it to the window: its texts and, where the
// picture could be had, the decoded picture (null otherwise).
struct NewsEntry {
    std::string title;
    std::string content;
    QImage picture;
};

}  // namespace launcher
