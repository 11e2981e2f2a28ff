// The server's records: the version record, the file list (with sizes and block indexes)
// and the news list. The first byte picks the record; the rest is its body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/net/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            (void)launcher::readLauncherVersion(body);
            break;
        case 1:
            (void)launcher::readFileList(body);
            break;
        default:
            (void)launcher::readNewsList(body);
            break;
    }
    return 0;
}
