#pragma once

#include <span>
#include <string>
#include <string_view>

namespace launcher {

// Lowercase hexadecimal, two characters per byte, high half first.
std::string toHex(std::span<const unsigned char> bytes);

// Whether `text` is a SHA-256 digest text: 64 lowercase hexadecimal characters.
bool isDigestText(std::string_view text);

}  // namespace launcher
