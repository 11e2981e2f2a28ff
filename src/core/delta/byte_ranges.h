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
// their offset in the file, piece by piece, in the order they come.
class ByteRangesReader {
public:
    using PartBytes = std::function<Status(std::uint64_t offset, std::string_view bytes)>;

    ByteRangesReader(std::string boundary, PartBytes onBytes)
        : delimiter_("--" + std::move(boundary)), onBytes_(std::move(onBytes)) {}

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
};

}  // namespace launcher
