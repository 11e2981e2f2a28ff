// An answer's head as libcurl hands it over, line by line (status line, header lines, the
// blank line), then what is read from it: the Content-Range, the multipart boundary and
// the Date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/delta/byte_ranges.h"
#include "core/net/content_range.h"
#include "core/net/server_clock.h"
#include "core/net/transfer.h"

namespace {

class Head : public launcher::Receiving {
public:
    launcher::BodyTaken body(std::string_view) override { return launcher::BodyTaken::Yes; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Head head;
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        head.headerLine(line);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    }
    std::optional<launcher::ContentRange> range =
        launcher::parseContentRange(head.head().contentRange);
    if (range && range->first > range->last) std::abort();
    (void)launcher::byteRangesBoundary(head.head().contentType);
    (void)launcher::parseHttpDate(head.head().date);
    // The wait a Retry-After asks for is never negative; the status text, the server's own
    // words, stays on one line.
    if (head.head().retryAfter && head.head().retryAfter->count() < 0) std::abort();
    if (head.head().statusText.find_first_of("\r\n") != std::string::npos) std::abort();
    return 0;
}
