#pragma once

// The client folder a player names: in launcher.ini at a start, or in the dialog.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/client_install.h"

namespace launcher {

// The folder launcher.ini names, judged at a start (its files untouched): the status line
// when it cannot hold the client, with a line in the log; none when it may. The default
// folder beside the launcher is not judged so: its folder's troubles are the sync's to say.
std::optional<std::string> clientFolderRefusedAtStart(const ClientInstall& install);

// Takes the folder the player chose: checked (a file made in it to see that it takes
// one), the record in `installedFile` started afresh, as nothing of a client there was
// installed by this launcher, and then kept in `settingsFile` (not when the record stays). Why it
// cannot, in the player's words (with a line in the log); empty once taken.
std::string takeClientFolder(const std::string& folder, const std::filesystem::path& settingsFile,
                             const std::filesystem::path& installedFile);

}  // namespace launcher
