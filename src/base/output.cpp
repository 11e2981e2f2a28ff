/*
 * Writes text to standard output under one mutex shared by both functions, so that output from
 * several threads does not mix; printLine hands over to printText.
 */
#include "base/output.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace launcher {

namespace {
std::mutex& outputMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

void printText(std::string_view text) {
    std::lock_guard lock(outputMutex());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printLine(std::string_view line) {
    // The newline joins the text first so that both go out under one lock.
    std::string whole(line);
    whole += '\n';
    printText(whole);
}

}  // namespace launcher
