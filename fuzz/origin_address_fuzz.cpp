// A mirror's or a cache's address as a release names it, brought to one form: nothing
// breaks, and the form of a form is itself (two spellings of one server must meet).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/net/origin_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view url(reinterpret_cast<const char*>(data), size);
    std::string once = launcher::originAddress(url);
    if (launcher::originAddress(once) != once) std::abort();
    if (once.size() > url.size()) std::abort();  // it only ever drops or lowers
    return 0;
}
