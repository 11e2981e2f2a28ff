#include "core/sync/retired_files.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "core/download/signed_download.h"
#include "core/sync/digest_cache.h"
#include "core/texts/log_line.h"
#include "platform/atomic_file.h"
#include "platform/client_install.h"
#include "platform/client_key.h"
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
void removeEmptyFolders(const ClientInstall& install, const fs::path& file) {
    const fs::path client = install.folderPath();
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

namespace {

// The identity a file of the record has, by the same rule as the list's keys.
std::optional<ClientKey> keyOfRecord(const std::string& relative) {
    return clientKeyOf(relative).key;
}

// Files no retirement may take: the game's executable, and the launcher's own files (a
// client folder chosen to be the launcher's own holds them).
bool neverRetired(const ClientKey& key) {
    static const std::vector<std::string> kKept = {
        kGameFileName,       kLauncherFile,    kHandOverFile,       kLogFile,
        kDigestCacheFile,    kListedFilesFile, kInstalledFilesFile, kReleaseStateFile,
        kPlayerSettingsFile, kHeldDigestsFile};
    for (const std::string& kept : kKept)
        if (foldedForWindows(key.relative) == foldedForWindows(kept)) return true;
    return false;
}

}  // namespace

InstalledFiles loadInstalledFiles(const fs::path& file, const fs::path& listedFile) {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        InstalledFiles seeded;
        for (const auto& [key, digest] : loadListedFiles(listedFile))
            if (std::optional<ClientKey> k = keyOfRecord(key)) seeded[k->relative] = digest;
        return seeded;
    }
    return loadListedFiles(file);
}

Status saveInstalledFiles(const fs::path& file, const InstalledFiles& files) {
    return saveListedFiles(file, files);
}

InstalledFiles retireFiles(const ClientInstall& install, const InstalledFiles& installed,
                           const std::vector<SyncTask>& tasks, DigestCache* cache) {
    std::set<std::string> named;
    for (const SyncTask& task : tasks)
        if (!task.identity.empty()) named.insert(task.identity);
    InstalledFiles kept;
    ClientFolderGuard folders(install.folder());
    for (const auto& [relative, digest] : installed) {
        std::optional<ClientKey> key = keyOfRecord(relative);
        if (!key) continue;  // no file of ours could have that name
        if (named.count(key->identity)) {
            kept[relative] = digest;  // still listed: the sync keeps it in line
            continue;
        }
        if (neverRetired(*key)) continue;
        std::string fullPath = install.filePath(key->relative);
        if (!folders.check(fullPath).ok()) continue;
        fs::path target = utf8Path(fullPath);
        Result<FileInfo> info = nameInfo(target);
        if (!info.ok() || !info.value().regular) continue;  // gone, or no file of ours now
        // Changed by the player since: theirs now, and no longer in the record.
        if (!checkFileHash(fullPath, digest, cache).matches) continue;
        if (downloadUnderWay(target) || !removeName(target).ok()) {
            kept[relative] = digest;  // tried again at the next start
            continue;
        }
        printLine(log_line::retiredRemoved(key->relative));
        removeEmptyFolders(install, target);
    }
    return kept;
}

}  // namespace launcher
