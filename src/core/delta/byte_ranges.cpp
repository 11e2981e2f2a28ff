#include "core/delta/byte_ranges.h"

#include "core/net/header_text.h"
#include "core/texts/delta_text.h"

namespace launcher {

namespace {

constexpr std::size_t kLineLimit = 1024;

Error unreadable(const std::string& why) {
    return Error(ErrorCode::BadAnswer, delta_text::rangesUnreadable(why));
}

}  // namespace

// Later parameters are cut off at the semicolon and quotes are removed: boundary="abc"; x=1 gives
// abc. An empty value, or one over the 70 characters MIME allows, counts as no boundary.
std::optional<std::string> byteRangesBoundary(std::string_view contentType) {
    if (!startsWithNoCase(trimmed(contentType), "multipart/byteranges")) return std::nullopt;
    std::size_t at = contentType.find("boundary=");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view boundary = contentType.substr(at + 9);
    boundary = boundary.substr(0, boundary.find(';'));
    boundary = trimmed(boundary);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    if (boundary.empty() || boundary.size() > 70) return std::nullopt;
    return std::string(boundary);
}

// In the states that read lines: takes the bytes of `bytes` up to the end of a line, and
// acts on the line once it is whole.
Status ByteRangesReader::feedText(std::string_view& bytes) {
    std::size_t eol = bytes.find('\n');
    std::string_view piece =
        bytes.substr(0, eol == std::string_view::npos ? bytes.size() : eol + 1);
    text_.append(piece);
    bytes.remove_prefix(piece.size());
    if (text_.size() > kLineLimit) return unreadable(delta_text::lineTooLong());
    textSince_ += piece.size();
    if (state_ == State::Preamble ? textSince_ > kPreambleLimit : textSince_ > kPartHeadLimit)
        return unreadable(state_ == State::Preamble ? delta_text::preambleTooLong()
                                                    : delta_text::partHeadTooLong());
    if (eol == std::string_view::npos) return Status::Ok();

    std::string_view line = trimmed(std::string_view(text_).substr(0, text_.size() - 1));
    switch (state_) {
        case State::Preamble:
        case State::AfterBody:
            if (line == delimiter_ + "--") {
                state_ = State::Done;
            } else if (line == delimiter_) {
                state_ = State::PartHead;
                range_.reset();
            } else if (state_ == State::AfterBody && !line.empty()) {
                return unreadable(delta_text::noDelimiterAfterPart());
            }
            break;
        case State::PartHead:
            if (line.empty()) {
                if (!range_) return unreadable(delta_text::partWithoutContentRange());
                at_ = range_->first;
                left_ = range_->last - range_->first + 1;
                state_ = State::PartBody;
                textSince_ = 0;
            } else if (startsWithNoCase(line, "content-range:")) {
                range_ = parseContentRange(line.substr(14));
                if (!range_) return unreadable(delta_text::badContentRange());
            }
            break;
        default:
            break;
    }
    text_.clear();
    return Status::Ok();
}

Status ByteRangesReader::feed(std::string_view bytes) {
    total_ += bytes.size();
    if (total_ > limit_) return unreadable(delta_text::longerThanAsked());
    while (!bytes.empty()) {
        if (state_ == State::Done) return Status::Ok();  // the epilogue is ignored
        if (state_ == State::PartBody) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
            if (Status err = onBytes_(at_, bytes.substr(0, n)); !err.ok()) return err;
            at_ += n;
            left_ -= n;
            bytes.remove_prefix(n);
            if (left_ == 0) state_ = State::AfterBody;
            continue;
        }
        if (Status err = feedText(bytes); !err.ok()) return err;
    }
    return Status::Ok();
}

}  // namespace launcher
