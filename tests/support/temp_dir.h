#pragma once

#include <filesystem>
#include <string>

namespace launcher::test {

// A fresh temporary folder that becomes the working directory for the test's lifetime.
// Each test runs in a process of its own, so changing the directory is safe.
class TempDirFixture {
public:
    TempDirFixture();
    ~TempDirFixture();
    TempDirFixture(const TempDirFixture&) = delete;
    TempDirFixture& operator=(const TempDirFixture&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);
// Puts a copy of the program `from` at `to` with one rename: a program that ran from `to`
// a moment ago may still be busy for the system (ETXTBSY), whose file is then replaced as
// a name, never written.
void placeProgram(const std::filesystem::path& from, const std::filesystem::path& to);
#ifndef _WIN32
// The permission bits of the file at `path` (setuid, setgid and sticky included).
unsigned modeOf(const std::filesystem::path& path);
#endif

// While it lives, writes that would take any file of this process beyond `bytes` fail
// (EFBIG), as on a disk that fills up part-way.
#ifndef _WIN32
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long before_ = 0;
};
#endif

// The build's folder, and the stand-in game it builds.
std::filesystem::path binaryDir();
// The source tree this build was configured from.
std::filesystem::path sourceDir();
std::filesystem::path standInGame();

}  // namespace launcher::test
