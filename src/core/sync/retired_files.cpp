#include "core/sync/retired_files.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "core/download/signed_download.h"
#include "core/sync/digest_cache.h"
#include "core/texts/log_line.h"
#include "platform/atomic_file.h"
#include "platform/client_path.h"
#include "platform/file.h"
#include "platform/launcher_files.h"
#include "platform/long_path.h"
#include "platform/output.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Larger than any list the server sends: a file that is not one of ours.
constexpr std::size_t kListedLimit = std::size_t{64} * 1024 * 1024;

// Whether a work file of `target` stands beside it: a download of it (by this launcher
// at another start, or by another) has begun and may install it yet.
bool downloadUnderWay(const fs::path& target) {
    std::string prefix = pathText(workFileBeside(target, "x").filename());
    prefix.resize(prefix.size() - std::strlen("x.part"));
    Result<std::vector<FolderEntry>> entries =
        readFolder(target.parent_path().empty() ? fs::path(".") : target.parent_path());
    if (!entries.ok()) return true;  // not known: left alone
    for (const FolderEntry& entry : entries.value()) {
        if (!entry.name.starts_with(prefix)) continue;
        if (isWorkFileName(entry.name, kPartialTagLength) ||
            isWorkFileName(entry.name, kTempTagLength))
            return true;
    }
    return false;
}

// The folders above `file` up to the client folder, each removed while it is empty.
void removeEmptyFolders(const fs::path& file) {
    const fs::path client = utf8Path(kClientFolderName);
    for (fs::path folder = file.parent_path(); !folder.empty() && folder != client;
         folder = folder.parent_path()) {
        std::error_code ec;
        if (!fs::remove(systemPath(folder), ec) || ec) return;  // not empty, or not ours
    }
}

}  // namespace

FileMap loadListedFiles(const fs::path& file) {
    Result<std::string> text = readSmallFile(file, kListedLimit);
    if (!text.ok()) return {};
    Result<FileList> list = readFileList(text.value());
    if (!list.ok() || !list.value().Files) return {};
    return *list.value().Files;
}

Status saveListedFiles(const fs::path& file, const FileMap& files) {
    std::string text = nlohmann::json{{"files", files}}.dump(
                           -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                       "\n";
    Result<AtomicFile> out = AtomicFile::create(file);
    if (!out.ok()) return out.error();
    if (Status err = out.value().write(text); !err.ok()) return err;
    return out.value().commit();
}

std::vector<std::string> removeRetiredFiles(const FileMap& before, const FileMap& now,
                                            DigestCache* cache) {
    std::vector<std::string> removed;
    ClientFolderGuard folders;
    for (const auto& [key, digest] : before) {
        if (now.count(key)) continue;
        std::string fullPath = clientFilePath(key);
        if (!isInsideClientFolder(fullPath) || !folders.check(fullPath).ok()) continue;
        fs::path target = utf8Path(fullPath);
        Result<FileInfo> info = nameInfo(target);
        if (!info.ok() || !info.value().regular) continue;
        // Changed by the player (another digest), or about to be replaced: it stays.
        if (!checkFileHash(fullPath, digest, cache).matches || downloadUnderWay(target)) continue;
        if (!removeName(target).ok()) continue;
        printLine(log_line::retiredRemoved(key));
        removeEmptyFolders(target);
        removed.push_back(key);
    }
    return removed;
}

}  // namespace launcher
