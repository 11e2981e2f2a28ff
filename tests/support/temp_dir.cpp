/*
 * Gives tests a scratch folder as working directory, helpers that read and write whole files, and
 * a cap on file size. The fixture remembers the old working directory, makes a randomly named
 * folder and enters it, so relative paths used while it lives land there. Its destructor leaves
 * the folder before deleting it.
 */
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace launcher::test {

#ifndef _WIN32
FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    before_ = limit.rlim_cur;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may raise
    // the soft one again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = before_;
    setrlimit(RLIMIT_FSIZE, &limit);
}
#endif

TempDirFixture::TempDirFixture() : previous_(std::filesystem::current_path()) {
    // Created exclusively: a name another test took already fails and is tried again.
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        dir_ = std::filesystem::temp_directory_path() /
               ("launcher-test-" + std::to_string(random()) + std::to_string(random()));
        // False means the name exists, which leads to another try, 101 in all; other errors throw
        // from here at once.
        if (std::filesystem::create_directory(dir_)) break;
        if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
    }
    std::filesystem::current_path(dir_);
}

TempDirFixture::~TempDirFixture() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    // A test may have taken write permission from the folder, which would keep its entries from
    // being removed. The error code keeps this destructor from throwing.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void placeProgram(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::path copy = to;
    // The copy lies beside its target ("game" goes through "game.placing"), so the rename stays
    // within one folder.
    copy += ".placing";
    std::filesystem::copy_file(from, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(copy, to);
}

#ifndef _WIN32
unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    // The mask drops the file type: 0100755 becomes 0755.
    return st.st_mode & 07777;
}
#endif

std::filesystem::path binaryDir() {
    return LAUNCHER_TEST_BINARY_DIR;
}

std::filesystem::path sourceDir() {
    return LAUNCHER_SOURCE_DIR;
}

std::filesystem::path standInGame() {
    return LAUNCHER_STAND_IN_GAME;
}

}  // namespace launcher::test
