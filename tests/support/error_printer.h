#pragma once

#include <ostream>

#include "platform/error.h"

namespace launcher {

// A failed comparison shows the error's text, not its bytes.
inline void PrintTo(const Error& error, std::ostream* out) {
    *out << '"' << error.text() << '"';
}

inline void PrintTo(const Status& status, std::ostream* out) {
    if (status.ok()) {
        *out << "ok";
    } else {
        PrintTo(status.error(), out);
    }
}

}  // namespace launcher
