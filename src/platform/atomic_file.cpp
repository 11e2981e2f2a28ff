#include "platform/atomic_file.h"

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
    Status err;
    std::optional<unsigned> mode = options.mode ? options.mode : keptMode;
    if (mode) err = work.setMode(*mode);
    if (!err && options.syncToDisk) err = work.syncToDisk();
    if (Status closed = work.close(); !err) err = closed;
    return err;
}

Status putInPlace(const fs::path& work, const fs::path& target, const InstallOptions& options) {
    if (Status err = replaceFile(work, target)) {
        discardFile(work);
        return err;
    }
    if (options.syncToDisk) syncFolder(target.parent_path());
    return std::nullopt;
}

Result<AtomicFile> AtomicFile::create(const fs::path& target, InstallOptions options) {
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
    other.work_.reset();
}

AtomicFile::~AtomicFile() {
    if (!work_) return;
    fs::path workPath = work_->path();
    work_.reset();
    discardFile(workPath);
}

Status AtomicFile::commit() {
    if (Status err = finish()) return err;
    return replaceTarget();
}

Status AtomicFile::finish() {
    return finishWorkFile(*work_, keptMode_, options_);  // on failure ~AtomicFile removes it
}

Status AtomicFile::replaceTarget() {
    fs::path workPath = work_->path();
    work_.reset();
    return putInPlace(workPath, target_, options_);
}

}  // namespace launcher
