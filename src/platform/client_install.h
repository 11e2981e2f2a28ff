#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/client_path.h"
#include "platform/launcher_files.h"
#include "platform/utf8_path.h"

namespace launcher {

// Where the game client lives: its folder ("WoWClient" beside the launcher unless the
// player chose another, absolute or relative to the launcher's folder) and the game in it.
// Made once at the start and passed to whatever touches the client, so that no path of
// the client is spelled anywhere else. It has no default: whatever holds one says which.
class ClientInstall {
public:
    // The folder as written; empty: the default.
    explicit ClientInstall(std::string_view folder);
    // "WoWClient" beside the launcher.
    static ClientInstall besideLauncher() { return ClientInstall(""); }

    // As written and cleaned: "WoWClient", "/home/p/Games/wow", "D:\Games\wow".
    const std::string& folder() const { return folder_; }
    bool isDefault() const { return folder_ == kClientFolderName; }
    // The folder as the system names it.
    std::filesystem::path folderPath() const { return utf8Path(folder_); }

    // Where a file-list key lives: the folder joined with the key.
    std::string filePath(std::string_view key, PathStyle style = kNativePathStyle) const;
    // False when the cleaned path is not the folder or under it (the key climbed out), or
    // holds a NUL byte, which the system would take for the end of the name.
    bool holds(std::string_view fullPath, PathStyle style = kNativePathStyle) const;
    // The game executable: "./WoWClient/Wow.exe" from the launcher's folder.
    std::string gamePath() const;

    bool operator==(const ClientInstall&) const = default;

private:
    std::string folder_ = kClientFolderName;
};

// Whether a folder the player names may hold the client: refused (Unsafe) when it, once
// its links are followed, is a disk's root or a system folder (working_folder.h), or lies
// under one; and, when asked to `probeWriting` (a folder the player just chose: a start
// opens nothing in the client), (AccessDenied) when it exists and takes no new file. A
// folder not there yet is made by the sync. Links inside it that lead out are refused file
// by file (checkFolderStaysInside).
Status checkClientFolder(std::string_view folder, bool probeWriting);

}  // namespace launcher
