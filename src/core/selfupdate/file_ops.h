#pragma once

#include <string>

#include "platform/atomic_file.h"
#include "platform/error.h"

namespace launcher {

// Copies src over dst through a work file beside dst that replaces it only once complete
// (and, with options.syncToDisk, on the disk), so a failed copy leaves dst as it was.
Status copyFile(const std::string& src, const std::string& dst, const InstallOptions& options = {});

// "failed to remove file: <cause>" when the file cannot be removed (missing included).
Status removeFile(const std::string& filename);

}  // namespace launcher
