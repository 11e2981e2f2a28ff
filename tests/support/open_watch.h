#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace launcher::test {

// Counts the opens of files (not folders) in a folder tree while it lives, by any process,
// Wine's included: Linux inotify on each folder of the tree as it was when the watch
// began.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& root);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // The files opened so far (path relative to the root, generic form) and how often.
    std::map<std::string, int> opened();

private:
    int fd_ = -1;
    std::map<int, std::string> folders_;  // watch descriptor: folder relative to the root
    std::map<std::string, int> opened_;
};

}  // namespace launcher::test
