#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// Whether `folder` is one of `systemFolders` or lies under one, as Windows compares names:
// letter case, the kind of slash and a trailing one do not count.
bool isSystemFolder(std::string_view folder, const std::vector<std::string>& systemFolders);

// The system's own folders, where no client may go: on Windows the Windows folder and its
// system folders; elsewhere the root and the folders of the system's programs and settings
// (/usr, /etc, …), by their exact names.
std::vector<std::string> systemFolders();

// Whether the folder (absolute, its links followed) is one of systemFolders() or lies under
// one, as this system compares names: on Windows as isSystemFolder does, elsewhere exactly
// ("/usr" is not "/Usr").
bool isSystemPlace(std::string_view folder);

// "Run as administrator" starts a program with the Windows system folder as its working
// folder, and Wine the Windows folder when the program's own path is too long: there the
// client (tens of GB) and the log must never go. In the Windows folder or anywhere under
// it (and only there) the launcher's own folder becomes the working folder; the line
// saying so, to print once the log is open. Elsewhere, and on other systems, nothing
// changes.
std::optional<std::string> leaveSystemFolder();

}  // namespace launcher
