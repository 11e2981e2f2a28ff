#pragma once

// Text that came from outside (a server's file names, error bodies and status lines) as the
// player and the log may show it: on one line, with nothing in it that acts on the text
// around it.

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher {

// `text` on one line: control characters (C0 with line ends and tabs, DEL, C1) replaced
// by a visible mark, U+FFFD; bytes that are not UTF-8 likewise. Every log line is written so.
std::string oneLine(std::string_view text);

// A name (a file-list key, a path) as a sentence carries it, in the window and in the log:
// one line as above, the characters that steer bidirectional text (U+200E/F,
// U+202A-202E, U+2066-2069, U+061C) marked too; longer than `maxChars` characters, elided
// in the middle so that its own last element stays whole; and, when it holds right-to-left
// letters, wrapped in a first-strong isolate (U+2068 ... U+2069), so that it cannot reorder
// the sentence around it.
std::string shownName(std::string_view name, std::size_t maxChars);

// What fits the status line beside its sentence; the log takes a name whole.
inline constexpr std::size_t kShownNameLength = 80;
inline constexpr std::size_t kWholeName = static_cast<std::size_t>(-1);

// At most the first `maxBytes` bytes of an answer's body for an error text or a log line:
// line ends, tabs and other control bytes escaped ("\n", "\t", "\x1b"), bytes that are not
// UTF-8 as "\xNN", and "…" where it was cut, so that one answer makes at most one line.
std::string escapedPrefix(std::string_view bytes, std::size_t maxBytes = 200);

}  // namespace launcher
