/*
 * Reads the player's settings out of INI text and writes single settings back without disturbing
 * the other lines. Both directions go through eachLine, which splits the text and tracks the
 * current section: readPlayerSettings turns its lines into values and complaints, withSetting
 * copies them out with one key replaced. The load and save functions wrap these text functions
 * with file access, so parsing and editing work on plain strings.
 */
#include "core/startup/player_settings.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>

#include "core/texts/log_line.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/output.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace {

// A settings file is small; a larger one is not ours.
constexpr std::size_t kSettingsLimit = std::size_t{64} * 1024;

std::string_view trimmedText(std::string_view text) {
    // '\r' counts as blank, so values from a file with Windows line ends do not carry one.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The line without a comment (";" or "#" to its end, outside double quotes: a folder may
// be named "C#").
std::string_view withoutComment(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Each quote flips the state, so a mark counts only after an even number of quotes:
        // `client_folder = "D:\C#" ; mine` is cut at the semicolon and keeps the "#".
        if (line[i] == '"') quoted = !quoted;
        if (!quoted && (line[i] == ';' || line[i] == '#')) return trimmedText(line.substr(0, i));
    }
    return trimmedText(line);
}

// A value in double quotes without them.
std::string_view unquoted(std::string_view value) {
    // Two characters at least, or a lone quote would count as both the opening and the closing
    // one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only ('A' is 65, 'a' is 97); other bytes, such as those of UTF-8
        // letters, must match exactly.
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// Notepad starts a UTF-8 file with a byte order mark: no part of the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Calls `line(section, key, value, raw)` for each line; key and value empty where none.
template <class F>
void eachLine(std::string_view text, F&& line) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    std::string section;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // The last line may lack its '\n' and then takes the rest. A text that ends in '\n' gives
        // no extra empty line after it.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::string_view content = withoutComment(raw);
        std::string_view key, value;
        if (content.starts_with('[') && content.ends_with(']')) {
            // Set before the callback runs, so a header line is already reported under its own new
            // section. withSetting relies on this to see a section end before it copies the next
            // header.
            section = std::string(trimmedText(content.substr(1, content.size() - 2)));
        } else if (std::size_t eq = content.find('='); eq != std::string_view::npos) {
            key = trimmedText(content.substr(0, eq));
            value = trimmedText(content.substr(eq + 1));
        }
        // `raw` is the line as it stood, comment and '\r' included, for copying; `content` is the
        // line without them, for judging. The section view points into a local string and holds
        // only during the call.
        line(std::string_view(section), key, value, raw, content);
    }
}

// "wine --x \"a b\"" as its words; none when a quote is left open.
std::optional<std::vector<std::string>> commandWords(std::string_view value) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
            // A quote starts a word even if nothing follows in it, so `""` gives an empty
            // argument. Quotes may also sit inside a word: `a"b c"d` becomes `ab cd`.
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(std::move(word));
            // A moved-from string has no promised content, so it is cleared before the next word.
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) words.push_back(std::move(word));
    return words;
}

bool isEnvironmentName(std::string_view name) {
    auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    // A digit may not come first: `DXVK_2` passes, `2DXVK` and an empty name do not.
    if (name.empty() || !letter(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

std::optional<OnGameStart> onGameStart(std::string_view value) {
    if (sameNoCase(value, "stay")) return OnGameStart::Stay;
    // Both spellings: players write either.
    if (sameNoCase(value, "minimise") || sameNoCase(value, "minimize"))
        return OnGameStart::Minimise;
    if (sameNoCase(value, "close")) return OnGameStart::Close;
    return std::nullopt;
}

// A line of [game] or [game.environment] into `game`; what makes no sense, in `complaints`.
void readGameLine(std::string_view section, std::string_view key, std::string_view value,
                  GameSettings& game, std::vector<std::string>& complaints) {
    if (sameNoCase(section, "game.environment")) {
        if (!isEnvironmentName(key)) {
            complaints.push_back(log_line::badEnvironmentName(key));
            return;
        }
        // Lines are appended in file order, and a name given twice stays twice in the list.
        game.environment.emplace_back(key, value);
        return;
    }
    if (sameNoCase(key, "command")) {
        std::optional<std::vector<std::string>> words = commandWords(value);
        if (words)
            game.command = std::move(*words);
        else
            complaints.push_back(log_line::badGameCommand(value));
    } else if (sameNoCase(key, "client_folder")) {
        // Takes off the quotes that withClientFolder puts on. A folder written by hand without
        // quotes is read too.
        game.clientFolder = std::string(unquoted(value));
    } else if (sameNoCase(key, "wine_prefix")) {
        game.winePrefix = std::string(value);
    } else if (sameNoCase(key, "on_start")) {
        if (std::optional<OnGameStart> onStart = onGameStart(value))
            game.onStart = *onStart;
        else
            complaints.push_back(log_line::badOnGameStart(value));
    }
}

}  // namespace

PlayerSettings readPlayerSettings(std::string_view text, std::vector<std::string>& complaints) {
    PlayerSettings settings;
    eachLine(text, [&](std::string_view section, std::string_view key, std::string_view value,
                       std::string_view, std::string_view content) {
        // Blank lines, comments and headers have no key either, and pass in silence; other text
        // without a key draws a complaint.
        if (key.empty()) {
            bool sectionLine = content.starts_with('[');
            if (!content.empty() && !sectionLine)
                complaints.push_back(log_line::lineWithoutValue(content));
            return;
        }
        if (sameNoCase(section, "game") || sameNoCase(section, "game.environment")) {
            readGameLine(section, key, value, settings.game, complaints);
            return;
        }
        if (!sameNoCase(section, "download") || !sameNoCase(key, "speed_limit_kb")) return;
        std::uint64_t kb = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), kb);
        // from_chars takes neither a sign nor blanks and stops at the first character that is no
        // digit. So "12x" fails on `end`, "-5" and an empty value on `ec`, as does a number too
        // large for 64 bits. A refused value leaves the limit as it was: 0, or what an earlier
        // line set.
        if (ec != std::errc() || end != value.data() + value.size() || kb > kLargestSpeedLimitKb) {
            complaints.push_back(log_line::badSpeedLimit(value, kLargestSpeedLimitKb));
            return;
        }
        settings.speedLimitKb = kb;
    });
    return settings;
}

namespace {

// The text with `line` as the one line of `key` in `section` (at the section's end when it
// had none; the section added at the file's end when there was none), every other line
// kept as it was. No line: the key's lines go.
std::string withSetting(std::string_view text, std::string_view sectionName, std::string_view key,
                        const std::optional<std::string>& line) {
    // eachLine drops the byte order mark, so it is put back here.
    std::string out(text.starts_with(kByteOrderMark) ? kByteOrderMark : "");
    // `written` means that nothing is left to insert. It starts true when the key is to be
    // removed, so that neither a line nor a new section is added then.
    bool written = !line.has_value(), inSection = false, sawSection = false;
    eachLine(text, [&](std::string_view section, std::string_view lineKey, std::string_view,
                       std::string_view raw, std::string_view) {
        bool here = sameNoCase(section, sectionName);
        // Leaving the section without the key in it: it goes at the section's end.
        if (inSection && !here && !written) {
            // Runs on the next section's header, before that header is copied below. With
            // [download] twice and the key only in the second, the line goes to the end of the
            // first and the old one is dropped.
            out += *line + "\n";
            written = true;
        }
        inSection = here;
        sawSection = sawSection || here;
        if (here && sameNoCase(lineKey, key)) {
            // The first line of the key is replaced where it stands; later duplicates in the
            // section are dropped, leaving one. A comment on a replaced line goes with it.
            if (!written) out += *line + "\n";
            written = true;
            return;
        }
        // `raw` comes without its '\n', so one is added; a last line that lacked it gains it, and
        // text appended below starts on a line of its own.
        out += std::string(raw) + "\n";
    });
    if (!written) {
        if (!sawSection) {
            // A blank line sets the new section off from what precedes it. An empty text, or a
            // mere byte order mark, gets none: the result is "[download]\nspeed_limit_kb=1024\n".
            if (out.size() > (text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0))
                out += '\n';
            out += '[';
            out += sectionName;
            out += "]\n";
        }
        // Also reached without a new header, when the section was the last one in the text and
        // lacked the key.
        out += *line;
        out += '\n';
    }
    return out;
}

Status saveSettingsText(const std::filesystem::path& file,
                        const std::function<std::string(std::string_view)>& change) {
    std::string text = readSmallFile(file, kSettingsLimit).valueOr("");
    Result<AtomicFile> out = AtomicFile::create(file);
    if (!out.ok()) return out.error();
    // commit() is reached only after a complete write; a failure in either earlier step goes back
    // to the caller instead.
    if (Status err = out.value().write(change(text)); !err.ok()) return err;
    return out.value().commit();
}

}  // namespace

std::string withPlayerSettings(std::string_view text, const PlayerSettings& settings) {
    // Writes the speed limit alone: `settings.game` is not used, and the [game] lines stay as the
    // text has them.
    return withSetting(text, "download", "speed_limit_kb",
                       "speed_limit_kb=" + std::to_string(settings.speedLimitKb));
}

std::string withClientFolder(std::string_view text, const std::string& folder) {
    if (folder.empty()) return withSetting(text, "game", "client_folder", std::nullopt);
    return withSetting(text, "game", "client_folder", "client_folder = \"" + folder + "\"");
}

PlayerSettings loadPlayerSettings(const std::filesystem::path& file) {
    Result<std::string> text = readSmallFile(file, kSettingsLimit);
    if (!text.ok()) {
        if (text.error().code() != ErrorCode::NotFound)
            printLine(log_line::settingsUnread(pathText(file), text.error().text()));
        return {};
    }
    std::vector<std::string> complaints;
    // Bad lines do not void the good ones: the complaints are gathered first and logged together.
    PlayerSettings settings = readPlayerSettings(text.value(), complaints);
    if (!complaints.empty()) printLine(log_line::settingsSkipped(pathText(file), complaints));
    return settings;
}

Status savePlayerSettings(const std::filesystem::path& file, const PlayerSettings& settings) {
    return saveSettingsText(
        file, [&settings](std::string_view text) { return withPlayerSettings(text, settings); });
}

Status saveClientFolder(const std::filesystem::path& file, const std::string& folder) {
    return saveSettingsText(
        file, [&folder](std::string_view text) { return withClientFolder(text, folder); });
}

}  // namespace launcher
