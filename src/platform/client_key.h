#pragma once

// The one rule that turns a key of a file list into a file inside the client folder, for
// every list the launcher reads (the current one, the next one, the record of what it
// installed): one spelling per file, or a refusal.

#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// Why a key names no file the launcher may hold.
enum class KeyRefusal {
    Empty,              // nothing is left of it: "", ".", "/"
    TheFolderItself,    // it names the client folder: "Data/.."
    LeavesTheFolder,    // it climbs above the client folder: "../x"
    NulByte,            // the system would take the NUL for the end of the name
    NotForWindows,      // a name Windows cannot hold: CON, "a.", "a ", ':' and <>"|?*
    ControlCharacter,   // a name no system shows: a byte below 0x20
    ElementTooLong,     // one element beyond 255 bytes
    PathTooLong,        // beyond what the system takes
    SameFileAsAnother,  // another key of the list names the same file
};

// A key as the file it names: the relative path inside the client folder with '/' between
// its elements, no "." or empty element and no ".." left, and what two keys must differ in
// to be two files on this system (`identity`: the path, its letters folded on Windows,
// where a difference of case alone makes one file).
struct ClientKey {
    std::string relative;
    std::string identity;
};

struct KeyVerdict {
    std::optional<ClientKey> key;  // when it names a file the launcher may hold
    std::optional<KeyRefusal> refusal;
};

// The key as a file inside the client folder, or why not. Backslashes separate like
// slashes; "." and empty elements go; ".." removes the element before it and may not climb
// above the folder. `folderBytes` is how long the client folder's own path is, for the
// system's limit on a whole path.
KeyVerdict clientKeyOf(std::string_view key, std::size_t folderBytes = 0);

// `text` with its letters folded the way Windows compares names (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic to lower case); unchanged elsewhere.
std::string foldedForWindows(std::string_view text);

}  // namespace launcher
