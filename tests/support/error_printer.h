#pragma once

#include <ostream>

#include "platform/error.h"

namespace launcher {

// A failed comparison with std::nullopt shows the error's text, not its bytes.
inline void PrintTo(const Error& error, std::ostream* out) {
    *out << '"' << error.text() << '"';
}

}  // namespace launcher
