#include "platform/client_key.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace launcher {

namespace {

constexpr std::size_t kLongestElement = 255;  // bytes: ext4's limit, beyond Windows' too
#ifdef _WIN32
constexpr std::size_t kLongestPath = 32767;  // an extended-length path (long_path.h)
constexpr bool kFoldsCase = true;
#else
constexpr std::size_t kLongestPath = 4095;  // PATH_MAX less its NUL
constexpr bool kFoldsCase = false;
#endif

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// A name Windows keeps for a device, whatever follows its first dot.
bool isDeviceName(std::string_view element) {
    std::string_view stem = element.substr(0, element.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    const std::string upper = upperAscii(stem);
    if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end()) return true;
    // COM1-9 and LPT1-9, and with the superscript digits ¹²³ Windows also reserves.
    for (std::string_view port : {"COM", "LPT"}) {
        if (!upper.starts_with(port)) continue;
        std::string_view digit = std::string_view(upper).substr(3);
        if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
        if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
    }
    return false;
}

std::optional<KeyRefusal> elementRefusal(std::string_view element) {
    if (element.size() > kLongestElement) return KeyRefusal::ElementTooLong;
    for (char c : element) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return KeyRefusal::ControlCharacter;
        if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            return KeyRefusal::NotForWindows;
    }
    if (element.back() == '.' || element.back() == ' ' || isDeviceName(element))
        return KeyRefusal::NotForWindows;
    return std::nullopt;
}

// One code point of UTF-8 at `at` (moved past it); none for a byte that starts none.
std::optional<char32_t> decode(std::string_view text, std::size_t& at) {
    auto b = static_cast<unsigned char>(text[at]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || at + n > text.size()) return std::nullopt;
    char32_t cp = n == 1 ? b : b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        auto c = static_cast<unsigned char>(text[at + k]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    at += n;
    return cp;
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t lower(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;  // Latin-1
    if (cp == 0x178) return 0xFF;                                // Ÿ
    if (cp >= 0x100 && cp <= 0x137 && cp % 2 == 0 && cp != 0x130) return cp + 1;
    if (cp >= 0x139 && cp <= 0x148 && cp % 2 == 1) return cp + 1;
    if (cp >= 0x14A && cp <= 0x177 && cp % 2 == 0) return cp + 1;
    if (cp >= 0x179 && cp <= 0x17E && cp % 2 == 1) return cp + 1;
    if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;  // Greek
    if (cp >= 0x400 && cp <= 0x40F) return cp + 80;                 // Cyrillic Ѐ-Џ
    if (cp >= 0x410 && cp <= 0x42F) return cp + 32;                 // А-Я
    return cp;
}

}  // namespace

std::string foldedForWindows(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t before = at;
        std::optional<char32_t> cp = decode(text, at);
        if (!cp) {
            out += text[before];
            at = before + 1;
            continue;
        }
        encode(lower(*cp), out);
    }
    return out;
}

KeyVerdict clientKeyOf(std::string_view key, std::size_t folderBytes) {
    if (key.find('\0') != std::string_view::npos) return {std::nullopt, KeyRefusal::NulByte};
    std::vector<std::string_view> kept;
    bool climbed = false;
    for (std::size_t start = 0; start <= key.size();) {
        std::size_t end = start;
        while (end < key.size() && !isSeparator(key[end])) ++end;
        std::string_view element = key.substr(start, end - start);
        start = end + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            if (kept.empty()) return {std::nullopt, KeyRefusal::LeavesTheFolder};
            kept.pop_back();
            climbed = true;
            continue;
        }
        if (std::optional<KeyRefusal> why = elementRefusal(element)) return {std::nullopt, why};
        kept.push_back(element);
    }
    if (kept.empty())
        return {std::nullopt, climbed ? KeyRefusal::TheFolderItself : KeyRefusal::Empty};
    ClientKey out;
    for (std::string_view element : kept) {
        if (!out.relative.empty()) out.relative += '/';
        out.relative += element;
    }
    if (folderBytes + 1 + out.relative.size() > kLongestPath)
        return {std::nullopt, KeyRefusal::PathTooLong};
    out.identity = kFoldsCase ? foldedForWindows(out.relative) : out.relative;
    return {std::move(out), std::nullopt};
}

}  // namespace launcher
