/*
 * Composes the log's opening line from the caller's version and origin and from what the system
 * reports.
 */
#include "core/startup/start_line.h"

#include <QString>
#include <QSysInfo>
#include <filesystem>

#include "core/texts/log_line.h"
#include "platform/utf8_path.h"

namespace launcher {

std::string startLine(const std::string& version, const std::string& serverOrigin) {
    // With an error_code a failing lookup yields an empty path instead of an exception.
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::current_path(ec);
    return log_line::start(
        version, serverOrigin,
        QSysInfo::prettyProductName().toStdString() + " " + QSysInfo::kernelVersion().toStdString(),
        pathText(folder));
}

}  // namespace launcher
