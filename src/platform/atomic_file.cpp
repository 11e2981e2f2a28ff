/*
 * Replaces a file by way of a work file beside it: create makes the work file, finish sets its
 * mode and flushes it, and replaceTarget renames it over the target. Ownership of the work file
 * decides who removes it on failure: AtomicFile until replaceTarget, putInPlace after that, and
 * PendingInstall for an install that has to wait.
 */
#include "platform/atomic_file.h"

#include "platform/output.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Makes a rename in `folder` durable (the folder's entry, not only the file's bytes).
void syncFolder(const fs::path& folder) {
#ifndef _WIN32
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    (void)folder;  // MoveFileEx with MOVEFILE_WRITE_THROUGH flushes the rename itself
#endif
}

}  // namespace

Status finishWorkFile(File& work, std::optional<unsigned> keptMode, const InstallOptions& options) {
    // A mode in the options wins over the kept one; with neither, the work file keeps the mode it
    // was created with.
    std::optional<unsigned> mode = options.mode ? options.mode : keptMode;
    if (mode) {
        if (Status err = work.setMode(*mode); !err.ok()) return err;
    }
    // The flush comes after the mode change, so it follows the last change to the file.
    if (options.syncToDisk) return work.syncToDisk();
    return Status::Ok();
}

Status tryPutInPlace(File& work, const fs::path& target, const InstallOptions& options) {
    if (!work.renamableWhileOpen()) {
        if (Status err = work.close(); !err.ok()) return err;
    }
    if (Status err = replaceFile(work.path(), target); !err.ok()) return err;
    // Closed only now: the lock a work file holds keeps other launchers off it until the
    // file is in place. Once there, a failed close changes nothing.
    if (Status closed = work.close(); !closed.ok()) printLine(closed.error().text());
    if (options.syncToDisk) syncFolder(target.parent_path());
    return Status::Ok();
}

Status putInPlace(File work, const fs::path& target, const InstallOptions& options) {
    // The lambda works on the same File at each try, so the written bytes are reused and only the
    // placing is repeated.
    Status err =
        retryWhileBusy([&] { return tryPutInPlace(work, target, options); }, options.busyRetry);
    if (!err.ok()) {
        fs::path path = work.path();
        (void)work.close();
        discardFile(path);
    }
    return err;
}

void PendingInstall::giveUp() {
    // The path is copied out first because the file is closed before it is removed by name.
    fs::path path = work_.path();
    (void)work_.close();
    if (!keepOnGiveUp_) discardFile(path);
}

Result<AtomicFile> AtomicFile::create(const fs::path& target, InstallOptions options) {
    // Asked before the work file exists, so a target that may not be replaced leaves nothing to
    // tidy up.
    Result<std::optional<unsigned>> kept = replaceableMode(target);
    if (!kept.ok()) return kept.error();
    Result<File> work = createTempBeside(target);
    if (!work.ok()) return work.error();
    return AtomicFile(target, std::move(work.value()), kept.value(), options);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      work_(std::move(other.work_)),
      keptMode_(other.keptMode_),
      options_(other.options_) {
    // A moved-from optional still holds a value. Without the reset, the destructor of the source
    // would go on to discard a work file it no longer owns.
    other.work_.reset();
}

AtomicFile::~AtomicFile() {
    if (!work_) return;
    fs::path workPath = work_->path();
    work_.reset();
    discardFile(workPath);
}

Status AtomicFile::commit() {
    if (Status err = finish(); !err.ok()) return err;
    return replaceTarget();
}

Status AtomicFile::finish() {
    return finishWorkFile(*work_, keptMode_, options_);  // on failure ~AtomicFile removes it
}

Status AtomicFile::replaceTarget() {
    File work = std::move(*work_);
    // Emptied before the rename, so the destructor leaves the file alone; putInPlace now removes
    // it on failure.
    work_.reset();
    return putInPlace(std::move(work), target_, options_);
}

}  // namespace launcher
