#pragma once

#include <string>
#include <vector>

namespace launcher {

// Where the files of a sync come from besides the server.
struct FileSources {
    // Further origins signed like the server (the release's or the version record's).
    std::vector<std::string> mirrors;
    // Origins that cache by address (a CDN, a caching proxy), asked first and without a
    // signature; only with `byDigest`.
    std::vector<std::string> caches;
    // Files asked for by their digest (/api/launcher/files/<digest>), the same address for
    // every release that holds them; otherwise by key (/api/launcher/download?file=).
    bool byDigest = false;

    bool operator==(const FileSources&) const = default;
};

}  // namespace launcher
