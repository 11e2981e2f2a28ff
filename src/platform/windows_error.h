#pragma once

#ifdef _WIN32

#include <string_view>

#include "platform/error.h"

namespace launcher {

// "context: <the system's text for GetLastError()>"; NotFound for a missing file or path.
Error windowsError(std::string_view context);

// UTF-8 <-> UTF-16 for the wide Windows calls.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

}  // namespace launcher

#endif
