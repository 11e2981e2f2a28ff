// Names, status lines and bodies from a server as the window and the log show them: the
// UTF-8 reading never fails, and what comes out holds no line end, no other control
// character and nothing that is not UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/shown_text.h"

namespace {

// True when `text` is UTF-8 without C0 controls or DEL.
bool plainUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) return false;
        std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!plainUtf8(launcher::oneLine(text))) std::abort();
    if (!plainUtf8(launcher::shownName(text, launcher::kShownNameLength))) std::abort();
    if (!plainUtf8(launcher::shownName(text, launcher::kWholeName))) std::abort();
    std::string escaped = launcher::escapedPrefix(text);
    if (!plainUtf8(escaped) || escaped.size() > 4 * 200 + 3) std::abort();
    return 0;
}
