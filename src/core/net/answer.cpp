/*
 * Turns the status and headers of an HTTP answer into the launcher's own terms. codeOfStatus is
 * the base: isFailingStatus and answerError both classify through it, so a status means the same
 * to each. The readers of file and range answers look at the raw status instead, since there 200,
 * 206 and 416 differ in what the body holds.
 */
#include "core/net/answer.h"

#include <memory>

#include "core/net/content_range.h"
#include "core/texts/error_text.h"

namespace launcher {

ErrorCode codeOfStatus(long status) {
    if (status == 404 || status == 410) return ErrorCode::NotOnServer;
    if (status == 401 || status == 403) return ErrorCode::Refused;
    // Must come before the 5xx test, which would otherwise take 503 as ServerError and lose its
    // Retry-After in answerError.
    if (status == 429 || status == 503) return ErrorCode::ServerBusy;
    if (status >= 500 || status == 408) return ErrorCode::ServerError;
    return ErrorCode::HttpStatus;
}

std::optional<std::int64_t> signAgainAt(const HttpClient& client, long status, bool sign,
                                        std::int64_t signedAt) {
    if (status != 403 || !sign) return std::nullopt;
    return client.otherSigningTime(signedAt);
}

FileAnswer readFileAnswer(const ResponseHead& head, std::uint64_t continuedFrom) {
    if (head.code == 200) return FileAnswer::Whole;
    // No range was asked for, so even a 206 or 416 carries no usable file here.
    if (continuedFrom == 0) return FileAnswer::NoFile;
    if (head.code == 416) return FileAnswer::RangeRefused;
    if (head.code != 206) return FileAnswer::NoFile;
    std::optional<ContentRange> range = parseContentRange(head.contentRange);
    // With 100 bytes on disk only a range starting at 100 may be appended; an unreadable
    // Content-Range counts as another place.
    return range && range->first == continuedFrom ? FileAnswer::Rest
                                                  : FileAnswer::RestFromElsewhere;
}

RangesAnswer readRangesAnswer(const ResponseHead& head) {
    if (head.code == 206) return RangesAnswer::Ranges;
    if (head.code == 200) return RangesAnswer::RangeIgnored;
    return RangesAnswer::NoRanges;
}

bool isFailingStatus(long status) {
    ErrorCode code = codeOfStatus(status);
    return code == ErrorCode::ServerBusy || code == ErrorCode::ServerError;
}

AnswerDetail answerDetailOf(const Error& err) {
    // An error without detail, or with another kind, gives a null pointer and so an empty
    // AnswerDetail.
    const auto* detail = dynamic_cast<const AnswerDetail*>(err.detail());
    return detail != nullptr ? *detail : AnswerDetail{};
}

Error answerError(const ResponseHead& head, std::string text) {
    Error err(codeOfStatus(head.code), std::move(text));
    auto detail = std::make_shared<AnswerDetail>();
    detail->status = head.statusText;
    if (err.code() == ErrorCode::ServerBusy) detail->retryAfter = head.retryAfter;
    return err.withDetail(std::move(detail));
}

std::optional<Error> longerThanListed(const ResponseHead& head, std::optional<std::uint64_t> listed,
                                      std::uint64_t offset) {
    if (!listed || !head.length) return std::nullopt;
    // The offset is compared first because the unsigned subtraction would wrap past the listed
    // size. Listed 1000 from offset 400: a length of 600 fits, 601 does not.
    bool fits = offset <= *listed && *head.length <= *listed - offset;
    if (fits) return std::nullopt;
    return Error(ErrorCode::TooLarge, error_text::longerThanListed(*listed));
}

}  // namespace launcher
