#pragma once

#include <string>
#include <string_view>

namespace launcher {

// HMAC-SHA256 of `data` keyed with `key`, as 64 lowercase hexadecimal characters.
std::string hmacSha256Hex(std::string_view key, std::string_view data);

}  // namespace launcher
