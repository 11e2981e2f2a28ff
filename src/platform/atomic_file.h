#pragma once

// Writing a file so that it is either the old one or the whole new one: a work file
// beside the target, flushed where asked, put in place by one rename.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/retry_policy.h"

namespace launcher {

struct InstallOptions {
    // The new file's mode bits; none keeps those of the file it replaces (or, for a new
    // file, the default of 0666 less the umask).
    std::optional<unsigned> mode;
    // Flush the bytes and the rename to the disk: for a program that must start after a
    // power cut.
    bool syncToDisk = false;
    // While another program holds the target open (Windows refuses the rename: Busy),
    // try again under this policy; none: one try.
    std::optional<RetryPolicy> busyRetry;
};

// Gives a complete work file its mode (options.mode, else `keptMode`) and flushes it when
// asked; it stays open. A failure means the bytes may not all be on the disk.
Status finishWorkFile(File& work, std::optional<unsigned> keptMode, const InstallOptions& options);

// One try to rename a finished work file over `target`, closing it once there. Where the
// system allows it (File::renamableWhileOpen) the file stays open, and so keeps its lock,
// until it is in place. On failure the work file stays with the caller.
Status tryPutInPlace(File& work, const std::filesystem::path& target,
                     const InstallOptions& options);

// tryPutInPlace, again under options.busyRetry while the target is busy. On failure the
// work file is removed and `target` is as it was.
Status putInPlace(File work, const std::filesystem::path& target, const InstallOptions& options);

// A finished work file whose target another program holds open, to be put in place later
// (while other work goes on).
class PendingInstall {
public:
    // `keepOnGiveUp`: a partial file, which the next start installs without fetching it
    // again; otherwise it is removed when the wait ends without success.
    PendingInstall(File work, std::filesystem::path target, InstallOptions options,
                   bool keepOnGiveUp)
        : work_(std::move(work)),
          target_(std::move(target)),
          options_(options),
          keepOnGiveUp_(keepOnGiveUp) {}

    Status tryOnce() { return tryPutInPlace(work_, target_, options_); }
    // Ends the wait without success.
    void giveUp();

private:
    File work_;
    std::filesystem::path target_;
    InstallOptions options_;
    bool keepOnGiveUp_;
};

// A new version of a file, written beside it and put in its place only once complete: a
// failure at any point leaves the old file as it was and no work file behind. A read-only
// target is not replaced (Permission denied when creating).
class AtomicFile {
public:
    static Result<AtomicFile> create(const std::filesystem::path& target,
                                     InstallOptions options = {});

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    ~AtomicFile();

    Status write(std::string_view bytes) { return work_->writeAll(bytes); }
    // Puts the written bytes in the target's place: finish(), then replaceTarget().
    Status commit();
    // Gives the work file its mode and flushes it when asked.
    Status finish();
    // Renames the finished work file over the target. The object is spent afterwards.
    Status replaceTarget();

private:
    AtomicFile(std::filesystem::path target, File work, std::optional<unsigned> keptMode,
               InstallOptions options)
        : target_(std::move(target)),
          work_(std::move(work)),
          keptMode_(keptMode),
          options_(options) {}

    std::filesystem::path target_;
    std::optional<File> work_;
    std::optional<unsigned> keptMode_;
    InstallOptions options_;
};

}  // namespace launcher
