#include "core/startup/start_line.h"

#include <QString>
#include <QSysInfo>
#include <filesystem>

#include "core/texts/log_line.h"
#include "platform/utf8_path.h"

namespace launcher {

std::string startLine(const std::string& version, bool development,
                      const std::string& serverOrigin) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::current_path(ec);
    return log_line::start(
        version, development, serverOrigin,
        QSysInfo::prettyProductName().toStdString() + " " + QSysInfo::kernelVersion().toStdString(),
        pathText(folder));
}

std::string userAgent(const std::string& version) {
    // The system's family and version only ("Windows 10", "Linux"): what an operator counts,
    // nothing that tells one player from another.
    const QString type = QSysInfo::productType();
    std::string system = type == "windows" ? "Windows " + QSysInfo::productVersion().toStdString()
                         : type == "macos" ? "macOS"
                                           : "Linux";
    return "MorvekLauncher/" + version + " (" + system + ")";
}

}  // namespace launcher
