/*
 * Judges folders by where they really lie on the disk, since a link can lead a path away from what
 * its words say. A path is climbed up to its deepest existing part, the system follows the links
 * of that part, and the missing tail is put back. The folder checks then compare or classify the
 * result, and ClientFolderGuard remembers the folders that passed, under its mutex.
 */
#include <filesystem>

#include "platform/client_install.h"
#include "platform/client_path.h"
#include "platform/file.h"
#include "platform/long_path.h"
#include "platform/utf8_path.h"
#include "platform/working_folder.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_error.h"
#endif

namespace launcher {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

// The final path of an existing file or folder, every link and junction followed.
std::optional<fs::path> finalPath(const fs::path& existing) {
    // Zero access rights are enough to query the name, and FILE_FLAG_BACKUP_SEMANTICS is required
    // for CreateFileW to open a folder.
    HANDLE h = CreateFileW(systemPath(existing).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring buffer(32768, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    // When the buffer is too small the call returns the size it needs, so a count at or above the
    // buffer's size is a failure as well.
    if (n == 0 || n >= buffer.size()) return std::nullopt;
    buffer.resize(n);
    if (buffer.starts_with(L"\\\\?\\")) buffer.erase(0, 4);
    return fs::path(buffer);
}

bool existsHere(const fs::path& p) {
    return GetFileAttributesW(systemPath(p).c_str()) != INVALID_FILE_ATTRIBUTES;
}

#else

std::optional<fs::path> finalPath(const fs::path& existing) {
    std::error_code ec;
    fs::path real = fs::canonical(existing, ec);
    if (ec) return std::nullopt;
    return real;
}

bool existsHere(const fs::path& p) {
    std::error_code ec;
    // Looks at the link itself, not its target. A dangling link thus counts as existing and makes
    // finalPath fail, instead of passing for a name that is still free.
    return fs::exists(fs::symlink_status(p, ec));
}

#endif

// The path with its longest existing part resolved and the rest appended as it is.
std::optional<fs::path> resolved(const fs::path& path) {
    fs::path absolute = fs::absolute(path).lexically_normal();
    fs::path existing = absolute;
    fs::path rest;
    while (!existsHere(existing)) {
        // The parent of a root is the root itself, so without this stop a missing drive would loop
        // forever.
        if (!existing.has_relative_path()) break;
        // With only "/g" existing, "/g/a/b" gives "b/" and then "a/b/". The trailing separator
        // comes from joining with the empty `rest` in the first round.
        rest = existing.filename() / rest;
        existing = existing.parent_path();
    }
    std::optional<fs::path> real = finalPath(existing);
    if (!real) return std::nullopt;  // a dangling link, or no access
    return rest.empty() ? *real : (*real / rest).lexically_normal();
}

// "/a/b/" as "/a/b"; a root stays itself.
fs::path withoutTrailingSeparator(const fs::path& path) {
    return !path.has_filename() && path.has_relative_path() ? path.parent_path() : path;
}

}  // namespace

Status checkFolderStaysInside(std::string_view clientFolder, std::string_view fullPath) {
    fs::path folder = utf8Path(fullPath).parent_path();
    if (folder.empty()) return Status::Ok();  // the client folder itself
    std::optional<fs::path> root = resolved(utf8Path(clientFolder));
    std::optional<fs::path> where = resolved(folder);
    if (root && where) {
        // For a root "/g/wow", "/g/wow/data" gives "data", the root itself gives "." and
        // "/g/other" gives "../other". Paths on different drives give an empty result. A side that
        // could not be resolved is refused as well.
        fs::path relative = where->lexically_relative(*root);
        if (!relative.empty() && *relative.begin() != "..") return Status::Ok();
    }
    return Error(ErrorCode::Unsafe, pathText(folder) + ": a link leads outside the client folder");
}

Status checkClientFolder(std::string_view folder, bool probeWriting) {
    // Resolved before it is judged, so a link to a system folder is refused for its target.
    std::optional<fs::path> real = resolved(utf8Path(folder));
    if (!real) return Error(ErrorCode::FileIo, std::string(folder) + ": the folder cannot be read");
    *real = withoutTrailingSeparator(*real);
    const std::string text = pathText(*real);
    // Named as the player wrote it, and where it leads when that is elsewhere.
    std::string named(folder);
    if (pathText(withoutTrailingSeparator(fs::absolute(utf8Path(folder)).lexically_normal())) !=
        text)
        named += " (" + text + ")";
    if (*real == real->root_path() || isSystemPlace(text))
        return Error(ErrorCode::Unsafe, named + ": a system folder");
    std::error_code ec;
    // A folder that does not exist yet is not probed, and passes.
    if (probeWriting && fs::is_directory(systemPath(*real), ec) && !folderWritable(*real))
        return Error(ErrorCode::AccessDenied, named + ": the folder takes no new file");
    return Status::Ok();
}

// The lock is not held while the disk is asked, so two threads may resolve the same folder at
// once; the set absorbs the second insert. Refusals are not remembered and are worked out again on
// each call.
Status ClientFolderGuard::check(std::string_view fullPath) {
    std::string folder = pathText(utf8Path(fullPath).parent_path());
    {
        MutexLock lock(mutex_);
        if (inside_.count(folder) != 0) return Status::Ok();
    }
    if (Status err = checkFolderStaysInside(root_, fullPath); !err.ok()) return err;
    MutexLock lock(mutex_);
    inside_.insert(std::move(folder));
    return Status::Ok();
}

}  // namespace launcher
