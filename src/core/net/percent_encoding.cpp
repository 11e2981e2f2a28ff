/*
 * Percent-encodes text one byte at a time, with the caller's predicate choosing which bytes pass
 * unchanged.
 */
#include "core/net/percent_encoding.h"

namespace launcher {

std::string percentEncoded(std::string_view text, bool (*kept)(unsigned char byte)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Unsigned keeps both kHex indexes in 0 to 15: 0xD0 gives 13 and 0, "%D0".
        auto byte = static_cast<unsigned char>(c);
        if (kept(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace launcher
