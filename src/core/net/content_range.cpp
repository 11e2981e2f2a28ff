/*
 * Reads the two forms of a Content-Range value, a served range and the length given with a refused
 * one, and returns nothing for text that does not match.
 */
#include "core/net/content_range.h"

#include <charconv>

#include "core/net/header_text.h"

namespace launcher {

std::optional<ContentRange> parseContentRange(std::string_view value) {
    value = trimmed(value);
    if (!startsWithNoCase(value, "bytes ")) return std::nullopt;
    value.remove_prefix(6);
    ContentRange range;
    const char* end = value.data() + value.size();
    auto [dash, e1] = std::from_chars(value.data(), end, range.first);
    // from_chars stops at the first non-digit: "bytes 100-199/5000" gives 100 at the dash, then
    // 199 at the slash. What follows the slash is not checked.
    if (e1 != std::errc() || dash == end || *dash != '-') return std::nullopt;
    auto [slash, e2] = std::from_chars(dash + 1, end, range.last);
    if (e2 != std::errc() || slash == end || *slash != '/' || range.last < range.first)
        return std::nullopt;
    return range;
}

std::optional<std::uint64_t> unsatisfiedRangeLength(std::string_view value) {
    value = trimmed(value);
    if (!startsWithNoCase(value, "bytes */")) return std::nullopt;
    value.remove_prefix(8);
    std::uint64_t length = 0;
    const char* end = value.data() + value.size();
    auto [at, err] = std::from_chars(value.data(), end, length);
    // The digits must run to the end, so "5000x" is refused.
    if (err != std::errc() || at != end) return std::nullopt;
    return length;
}

}  // namespace launcher
