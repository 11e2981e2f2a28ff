#pragma once

#include <span>
#include <string>

namespace launcher {

// Lowercase hexadecimal, two characters per byte, high half first.
std::string toHex(std::span<const unsigned char> bytes);

}  // namespace launcher
