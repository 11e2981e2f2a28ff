#include "platform/shown_text.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace launcher {

namespace {

constexpr std::string_view kMark = "\xEF\xBF\xBD";        // U+FFFD
constexpr std::string_view kIsolate = "\xE2\x81\xA8";     // U+2068 FIRST STRONG ISOLATE
constexpr std::string_view kPopIsolate = "\xE2\x81\xA9";  // U+2069

// The next code point of `text` at `at` and its length in bytes; none for a byte that
// does not start a valid UTF-8 sequence (overlong forms and surrogates included).
struct CodePoint {
    char32_t value;
    std::size_t length;
};
std::optional<CodePoint> decodeAt(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char first = byte(at);
    if (first < 0x80) return CodePoint{first, 1};
    std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
    if (length == 0 || first > 0xF4 || at + length > text.size()) return std::nullopt;
    char32_t value = first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return CodePoint{value, length};
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool steersDirection(char32_t c) {
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Hebrew, Arabic, Syriac, Thaana, NKo and the other right-to-left blocks, with their
// presentation forms.
bool isRightToLeft(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x1E800 && c <= 0x1EFFF);
}

// The text's characters, each as its bytes with the marks in place; `bidi`: the
// direction controls marked too.
std::vector<std::string> shownCharacters(std::string_view text, bool bidi, bool& rightToLeft) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        std::optional<CodePoint> c = decodeAt(text, at);
        if (!c) {
            out.emplace_back(kMark);
            ++at;
            continue;
        }
        if (isControl(c->value) || (bidi && steersDirection(c->value)))
            out.emplace_back(kMark);
        else
            out.emplace_back(text.substr(at, c->length));
        rightToLeft = rightToLeft || isRightToLeft(c->value);
        at += c->length;
    }
    return out;
}

std::string joined(const std::vector<std::string>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += chars[i];
    return out;
}

}  // namespace

std::string oneLine(std::string_view text) {
    bool rightToLeft = false;
    std::vector<std::string> chars = shownCharacters(text, false, rightToLeft);
    return joined(chars, 0, chars.size());
}

std::string shownName(std::string_view name, std::size_t maxChars) {
    bool rightToLeft = false;
    std::vector<std::string> chars = shownCharacters(name, true, rightToLeft);
    std::string shown;
    if (chars.size() <= maxChars) {
        shown = joined(chars, 0, chars.size());
    } else {
        // The last element whole when it fits in two thirds of the room, the rest of the
        // room for the name's beginning.
        std::size_t lastElement = chars.size();
        while (lastElement > 0 && chars[lastElement - 1] != "/" && chars[lastElement - 1] != "\\")
            --lastElement;
        if (lastElement > 0) --lastElement;  // its separator with it
        std::size_t tail = std::min(chars.size() - lastElement, maxChars * 2 / 3);
        if (tail == 0) tail = maxChars / 2;
        std::size_t head = maxChars - 1 - tail;
        shown = joined(chars, 0, head) + "…" + joined(chars, chars.size() - tail, chars.size());
    }
    if (!rightToLeft) return shown;
    return std::string(kIsolate) + shown + std::string(kPopIsolate);
}

std::string escapedPrefix(std::string_view bytes, std::size_t maxBytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size() && at < maxBytes) {
        std::optional<CodePoint> c = decodeAt(bytes, at);
        if (c && c->length > 1 && at + c->length > maxBytes) break;  // not half a character
        if (c && !isControl(c->value) && !steersDirection(c->value)) {
            out += bytes.substr(at, c->length);
            at += c->length;
            continue;
        }
        unsigned char b = static_cast<unsigned char>(bytes[at]);
        if (b == '\n')
            out += "\\n";
        else if (b == '\r')
            out += "\\r";
        else if (b == '\t')
            out += "\\t";
        else if (c && c->length > 1)  // a C1 control or a direction mark: its code point
            for (std::size_t i = 0; i < c->length; ++i)
                out += std::string("\\x") + kHex[static_cast<unsigned char>(bytes[at + i]) >> 4] +
                       kHex[static_cast<unsigned char>(bytes[at + i]) & 15];
        else
            out += std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
        at += c ? c->length : 1;
    }
    if (at < bytes.size()) out += "…";
    return out;
}

}  // namespace launcher
