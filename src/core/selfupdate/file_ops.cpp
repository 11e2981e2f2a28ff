/*
 * Copies a file through an AtomicFile and removes files, wrapping each failure with the step it
 * came from. copyFile opens the source before it creates the work file, so an unreadable source
 * leaves dst untouched, and replaces the target only after the data is written and finished.
 */
#include "core/selfupdate/file_ops.h"

#include <memory>

#include "platform/file.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace {

Status copyBytes(File& from, AtomicFile& to) {
    constexpr std::size_t kBlock = std::size_t{256} * 1024;
    // On the heap because of its size, and left unfilled since only the bytes just read are
    // written out.
    auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    for (;;) {
        Result<std::size_t> n = from.read(buffer.get(), kBlock);
        if (!n.ok()) return n.error();
        // A read of zero bytes marks the end of the source; an empty file gives an empty copy.
        if (n.value() == 0) return Status::Ok();
        if (Status err = to.write({buffer.get(), n.value()}); !err.ok()) return err;
    }
}

}  // namespace

Status copyFile(const std::string& src, const std::string& dst, const InstallOptions& options) {
    Result<File> source = File::openRead(utf8Path(src));
    if (!source.ok()) return Error::wrap("failed to open source file", source.error());
    Result<AtomicFile> target = AtomicFile::create(utf8Path(dst), options);
    if (!target.ok()) return Error::wrap("failed to create destination file", target.error());
    if (Status err = copyBytes(source.value(), target.value()); !err.ok())
        return Error::wrap("failed to copy data", err.error());
    if (Status err = target.value().finish(); !err.ok())
        return Error::wrap("failed to copy data", err.error());
    if (Status err = target.value().replaceTarget(); !err.ok())
        return Error::wrap("failed to create destination file", err.error());
    return Status::Ok();
}

Status removeFile(const std::string& filename) {
    std::error_code ec;
    // For a missing file, remove returns false and leaves ec clear, so the code is set here to
    // make it a failure.
    if (!std::filesystem::remove(utf8Path(filename), ec) && !ec) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (ec) return Error::wrap("failed to remove file", Error::fromCode("remove " + filename, ec));
    return Status::Ok();
}

}  // namespace launcher
