#pragma once

// The partial file that keeps a cut download for the next try, and its lock: one download
// (in any launcher) works on it at a time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/file.h"

namespace launcher {

// The work file that keeps a cut download for the next try, claimed by one download at a
// time: it holds the file's lock from the claim until the file is in place or given up.
class PartialFile {
public:
    // Opens or creates the file at `path` and takes its lock. Whatever else has that name
    // (a link, a hard link to a file elsewhere, a FIFO, a folder) was planted: it is
    // removed as a name, never followed or written, and a new file made. While another
    // launcher holds the lock and the file grows, waits for it; Busy when it stops
    // growing for `stallLimit`. A file that the other launcher has meanwhile put in place
    // is not the partial file any more: a new one is made then.
    static Result<PartialFile> claim(const std::filesystem::path& path,
                                     std::chrono::milliseconds stallLimit);

    // Bytes already there; the file stands at its end.
    std::uint64_t length() const { return length_; }
    // Cuts the file to length 0, to fetch it whole.
    Status restartFromZero() { return keepFirst(0); }
    // Cuts the file to its first `length` bytes (those known good), to go on from there.
    Status keepFirst(std::uint64_t length);
    // Learns the length from the file after others wrote it through file().
    Status measure();

    File& file() { return file_; }
    // Gives the open, locked file to the one who installs it.
    File release() && { return std::move(file_); }

private:
    PartialFile(File file, std::uint64_t length) : file_(std::move(file)), length_(length) {}

    File file_;
    std::uint64_t length_ = 0;
};

// The partial file as the steps of one attempt at a file hold it (the patch, then the
// download from each origin in turn): claimed by the first step that works on it and kept
// locked between them, so that no other launcher takes it in between. The step that
// installs it or drops it leaves the claim empty.
struct PartialClaim {
    std::optional<PartialFile> file;
    // The digest of its content, when a step hashed it whole as it wrote it: installed then
    // without being read again.
    std::optional<std::string> digest;
};

}  // namespace launcher
