/*
 * Writes text to stdout or stderr and copies it to a log file. Both writes happen under one mutex,
 * so threads do not mix their lines and the log keeps the order of the streams. Until startLogFile
 * has opened a log, text goes to the stream alone. Ordinary lines are stamped only in the log,
 * error lines in both places.
 */
#include "platform/output.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/mutex.h"
#include "platform/shown_text.h"
#include "platform/utf8_path.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace launcher {

namespace {

constexpr std::uintmax_t kLogRotateSize = std::uintmax_t{1024} * 1024;

struct Output {
    Mutex mutex;
    std::FILE* log GUARDED_BY(mutex) = nullptr;
};

// Created on first use, which the language makes thread-safe, so printing works from any point of
// start-up.
Output& output() {
    static Output o;
    return o;
}

// Each line of `text` into the log, after `prefix`.
void logLines(Output& o, std::string_view text, const std::string& prefix) REQUIRES(o.mutex) {
    if (o.log == nullptr || text.empty()) return;
    std::string lines;
    // With the prefix "P ", the text "a\nb" becomes "P a\nP b\n": a missing last line end is
    // added, so the next entry starts on its own line.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        lines += prefix;
        lines.append(text.substr(start, next - start));
        if (end == std::string_view::npos) lines += '\n';
        start = next;
    }
    std::fwrite(lines.data(), 1, lines.size(), o.log);
    // Hands the lines to the system at once, so they are not lost if the process crashes.
    std::fflush(o.log);
}

void write(std::FILE* stream, std::string_view text, const std::string& logPrefix) {
    Output& o = output();
    MutexLock lock(o.mutex);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    logLines(o, text, logPrefix);
}

}  // namespace

std::string timestampPrefix() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // The two functions take their arguments in opposite order.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char prefix[32];
    std::size_t n = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);
    // The text takes 20 characters of the 32; strftime returns 0 if it does not fit, which would
    // give an empty prefix.
    return std::string(prefix, n);
}

namespace {

void printText(std::string_view text) {
    write(stdout, text, timestampPrefix());
}

}  // namespace

void printLine(std::string_view line) {
    // One call, one line: text from outside (a server's body, a file name) cannot write
    // lines that look like the launcher's own.
    std::string whole = oneLine(line);
    whole += '\n';
    printText(whole);
}

void printStampedErrorLine(std::string_view message) {
    // The stamp is already part of the text, so the log prefix is empty; otherwise the log would
    // show it twice.
    std::string whole = timestampPrefix() + std::string(message) + '\n';
    write(stderr, whole, "");
}

void startLogFile(const std::filesystem::path& path) {
#ifdef _WIN32
    // Lines end in "\n" alone, as on every other system: no "\r" is added.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::error_code ec;
    // On an error, such as a missing file, file_size returns the largest value, which passes the
    // size test; `!ec` then prevents the rename.
    if (std::filesystem::file_size(path, ec) > kLogRotateSize && !ec) {
        std::filesystem::path rotated = path;
        rotated += ".1";
        // Replaces an earlier ".1", so one old log is kept. If the rename fails, the log simply
        // goes on growing.
        std::filesystem::rename(path, rotated, ec);
    }
#ifdef _WIN32
    std::FILE* log = _wfopen(path.c_str(), L"ab");
#else
    std::FILE* log = std::fopen(path.c_str(), "abe");  // close-on-exec: not the game's
#endif
    Output& o = output();
    MutexLock lock(o.mutex);
    if (o.log != nullptr) std::fclose(o.log);
    // Null if the open failed, which turns logging off without an error.
    o.log = log;
}

}  // namespace launcher
