#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

struct LauncherVersion {
    std::string Version;  // "version"
    std::string URL;      // "url"

    bool operator==(const LauncherVersion&) const = default;
};

// Client file path (relative to the client folder, as the download key) -> digest text.
using FileMap = std::map<std::string, std::string>;

struct FileList {
    std::optional<FileMap> Files;  // "files"; empty when missing or null
};

struct NewsItem {
    std::string Title;    // "title"
    std::string Content;  // "content"
    std::string Img;      // "img"

    bool operator==(const NewsItem&) const = default;
};

// Read an answer body into a record. Only the first complete JSON value is read. A key
// fills the field of exactly that name, else one equal but for letter case; null leaves a
// field empty; a value of another type anywhere under a named key fails the whole record.
std::optional<LauncherVersion> readLauncherVersion(std::string_view body);
std::optional<FileList> readFileList(std::string_view body);
std::optional<std::vector<NewsItem>> readNewsList(std::string_view body);

}  // namespace launcher
