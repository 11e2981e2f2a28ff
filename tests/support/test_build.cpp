#include "support/test_build.h"

#include <span>
#include <vector>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace launcher::test {

namespace {

// Read once: the build's span must outlive every test that holds it.
const std::vector<unsigned char>& gameExe() {
    static const std::vector<unsigned char> bytes = [] {
        std::string text = readSmallFile(standInGame()).valueOr("");
        return std::vector<unsigned char>(text.begin(), text.end());
    }();
    return bytes;
}

}  // namespace

LauncherBuild testBuild() {
    return LauncherBuild{.version = LAUNCHER_TEST_VERSION, .gameExe = gameExe()};
}

std::string testGameBytes() {
    return {gameExe().begin(), gameExe().end()};
}

}  // namespace launcher::test
