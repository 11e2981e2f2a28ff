#include "support/open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace launcher::test {

namespace fs = std::filesystem;

// Puts an inotify watch on the root and each folder below it, and turns the queued events into
// open counts per file. The constructor maps each watch descriptor to its folder's prefix;
// opened() drains the queue and joins prefix and name. Counts add up over the object's life, so a
// second call includes the first one's.
OpenWatch::OpenWatch(const fs::path& root) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("inotify_init1 failed");
    std::vector<fs::path> folders{root};
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory() && !e.is_symlink()) folders.push_back(e.path());
    for (const fs::path& folder : folders) {
        int wd = inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
        if (wd < 0) throw std::runtime_error("inotify_add_watch " + folder.string());
        std::string relative = folder.lexically_relative(root).generic_string();
        // The root gives "." and so an empty prefix; folder a/b gives "a/b/", and an open of c.txt
        // there counts as "a/b/c.txt".
        folders_[wd] = relative == "." ? "" : relative + "/";
    }
}

OpenWatch::~OpenWatch() {
    ::close(fd_);
}

std::map<std::string, int> OpenWatch::opened() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;  // EAGAIN: all read
        for (char* at = buffer; at < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            if (!(e->mask & IN_ISDIR) && e->len > 0) ++opened_[folders_[e->wd] + e->name];
            at += sizeof(inotify_event) + e->len;
        }
    }
    return opened_;
}

}  // namespace launcher::test
