#pragma once

// The one percent-encoder: each byte as "%XX" (upper-case hexadecimal) unless `kept` says
// it may stand as it is. A query value keeps the unreserved characters and "/"; a whole
// address keeps every printable ASCII character.

#include <string>
#include <string_view>

namespace launcher {

std::string percentEncoded(std::string_view text, bool (*kept)(unsigned char byte));

}  // namespace launcher
