// A key of the server's file list turned into a file of the client folder: an accepted key
// is a plain relative path ("/" between elements, none of them empty, "." or "..", no
// backslash, no NUL, no control character), taken again as itself, and its identity is
// the path or its letters folded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/client_key.h"

namespace {

bool plainRelative(std::string_view path) {
    if (path.empty()) return false;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = std::min(path.find('/', at), path.size());
        std::string_view element = path.substr(at, end - at);
        if (element.empty() || element == "." || element == "..") return false;
        at = end + 1;
    }
    for (char c : path)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view key(reinterpret_cast<const char*>(data), size);
    launcher::KeyVerdict verdict = launcher::clientKeyOf(key);
    if (verdict.key.has_value() == verdict.refusal.has_value()) std::abort();
    if (!verdict.key) return 0;
    const std::string& relative = verdict.key->relative;
    if (!plainRelative(relative)) std::abort();
    launcher::KeyVerdict again = launcher::clientKeyOf(relative);
    if (!again.key || again.key->relative != relative ||
        again.key->identity != verdict.key->identity)
        std::abort();
    const std::string& identity = verdict.key->identity;
    if (identity != relative && identity != launcher::foldedForWindows(relative)) std::abort();
    return 0;
}
