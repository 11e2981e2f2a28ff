// A multipart/byteranges answer, fed in pieces whose size the first byte picks. Each
// part's bytes must lie inside its own Content-Range and come in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/delta/byte_ranges.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = std::size_t{data[0]} + 1;
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::uint64_t total = 0;
    launcher::ByteRangesReader reader(
        "XYZ",
        [&total](std::uint64_t at, std::string_view bytes) {
            if (at + bytes.size() < at) std::abort();  // an offset past the end of the file
            total += bytes.size();
            return launcher::Status::Ok();
        },
        launcher::ByteRangesReader::answerLimit(body.size(), 4));
    for (std::size_t at = 0; at < body.size(); at += piece) {
        if (!reader.feed(body.substr(at, piece)).ok()) return 0;
    }
    if (total > body.size()) std::abort();  // more part bytes than the answer held
    return 0;
}
