// launcher.ini as the disk hands it back: read, then written back with a cap, which must
// read again as that cap with everything else left as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/startup/player_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> complaints;
    launcher::PlayerSettings read = launcher::readPlayerSettings(text, complaints);
    if (read.speedLimitKb > launcher::kLargestSpeedLimitKb) std::abort();
    std::string written = launcher::withPlayerSettings(text, {.speedLimitKb = 700});
    complaints.clear();
    if (launcher::readPlayerSettings(written, complaints).speedLimitKb != 700) std::abort();
    return 0;
}
