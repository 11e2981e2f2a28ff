#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/content_range.h"
#include "platform/error.h"

namespace launcher {

// The boundary of a "multipart/byteranges; boundary=..." content type; none for another.
std::optional<std::string> byteRangesBoundary(std::string_view contentType);

// Reads a multipart/byteranges body as it streams in, handing each part's bytes on with
// their offset in the file, piece by piece, in the order they come. A server that sends
// text without end (preamble, part headers, epilogue) is stopped at a bound, as it never
// stalls: the preamble is at most kPreambleLimit bytes, the text before each part's body at
// most kPartHeadLimit, and the whole answer at most `limit`.
class ByteRangesReader {
public:
    using PartBytes = std::function<Status(std::uint64_t offset, std::string_view bytes)>;
    static constexpr std::size_t kPreambleLimit = std::size_t{64} * 1024;
    static constexpr std::size_t kPartHeadLimit = std::size_t{16} * 1024;
    // What an answer may add to the bytes asked for: a preamble and an epilogue, and each
    // part's delimiter and headers.
    static std::uint64_t answerLimit(std::uint64_t askedBytes, std::size_t parts) {
        return askedBytes + kPreambleLimit + std::uint64_t{1024} * parts;
    }

    ByteRangesReader(std::string boundary, PartBytes onBytes, std::uint64_t limit)
        : delimiter_("--" + std::move(boundary)), onBytes_(std::move(onBytes)), limit_(limit) {}

    Status feed(std::string_view bytes);
    // True once the closing delimiter arrived.
    bool complete() const { return state_ == State::Done; }

private:
    enum class State { Preamble, PartHead, PartBody, AfterBody, Done };
    Status feedText(std::string_view& bytes);

    std::string delimiter_;
    PartBytes onBytes_;
    State state_ = State::Preamble;
    std::string text_;  // a delimiter or header line being read
    std::optional<ContentRange> range_;
    std::uint64_t at_ = 0;    // next offset of the part's body
    std::uint64_t left_ = 0;  // bytes of the part's body still to come
    std::uint64_t limit_;
    std::uint64_t total_ = 0;    // bytes fed
    std::size_t textSince_ = 0;  // text bytes since the last part's body (or the start)
};

}  // namespace launcher
