/*
 * Copies and removes files, reporting each failure as an Error whose text names the step; an empty
 * Status means success. copyFile fills a temporary file, sets its mode, closes it and only then
 * puts it in place of dst. On each failure after the temporary file exists, that file is
 * discarded.
 */
#include "selfupdate/file_ops.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/file.h"
#include "base/utf8_path.h"

namespace launcher {

namespace {

Status copyBytes(File& from, File& to) {
    constexpr std::size_t kBlock = 256 * 1024;
    auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    for (;;) {
        Result<std::size_t> n = from.read(buffer.get(), kBlock);
        if (!n.ok()) return n.error();
        // A read of zero bytes is the end of the source, so an empty file copies as an empty file.
        if (n.value() == 0) return std::nullopt;
        if (Status err = to.writeAll({buffer.get(), n.value()})) return err;
    }
}

}  // namespace

Status copyFile(const std::string& src, const std::string& dst, bool executable) {
    Result<File> source = File::openRead(utf8Path(src));
    if (!source.ok()) return Error::wrap("failed to open source file", source.error().text());
    Result<File> temp = createTempBeside(utf8Path(dst));
    if (!temp.ok()) return Error::wrap("failed to create destination file", temp.error().text());

    std::filesystem::path tempPath = temp.value().path();
    Status err = copyBytes(source.value(), temp.value());
    if (!err && executable) err = temp.value().setMode(0755);
    // Closed before the replacement and checked, so that a write error that appears only at
    // closing still leaves dst alone.
    if (!err) err = temp.value().close();
    if (err) {
        // The failure may have come before the close above, and an open file may refuse to be
        // deleted.
        temp.value().close();
        discardFile(tempPath);
        return Error::wrap("failed to copy data", err->text());
    }
    if (Status replaced = replaceFile(tempPath, utf8Path(dst))) {
        discardFile(tempPath);
        return Error::wrap("failed to create destination file", replaced->text());
    }
    return std::nullopt;
}

Status removeFile(const std::string& filename) {
    std::error_code ec;
    // std::filesystem::remove returns false without an error for a missing file, so that case is
    // given an error code here.
    if (!std::filesystem::remove(utf8Path(filename), ec) && !ec) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (ec) return Error::wrap("failed to remove file", "remove " + filename + ": " + ec.message());
    return std::nullopt;
}

}  // namespace launcher
