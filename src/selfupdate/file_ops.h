#pragma once

#include <string>

#include "base/error.h"

namespace launcher {

// Copies src over dst through a temporary file beside dst that replaces it only once
// complete, so a failed copy leaves dst as it was. With `executable` the copy gets mode
// 0755 before it takes dst's place.
Status copyFile(const std::string& src, const std::string& dst, bool executable = false);

// "failed to remove file: <cause>" when the file cannot be removed (missing included).
Status removeFile(const std::string& filename);

}  // namespace launcher
