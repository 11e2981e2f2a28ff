#include "core/net/answer.h"

#include "core/texts/error_text.h"

namespace launcher {

ErrorCode codeOfStatus(long status) {
    if (status == 404 || status == 410) return ErrorCode::NotOnServer;
    if (status == 401 || status == 403) return ErrorCode::Refused;
    if (status == 429 || status == 503) return ErrorCode::ServerBusy;
    if (status >= 500 || status == 408) return ErrorCode::ServerError;
    return ErrorCode::HttpStatus;
}

std::optional<std::int64_t> signAgainAt(const HttpClient& client, long status, bool sign,
                                        std::int64_t signedAt) {
    if (status != 403 || !sign) return std::nullopt;
    return client.otherSigningTime(signedAt);
}

bool isFailingStatus(long status) {
    ErrorCode code = codeOfStatus(status);
    return code == ErrorCode::ServerBusy || code == ErrorCode::ServerError;
}

Error answerError(const ResponseHead& head, std::string text) {
    Error err(codeOfStatus(head.code), std::move(text));
    err.withAnswerStatus(head.statusText);
    if (err.code() == ErrorCode::ServerBusy) err.withRetryAfter(head.retryAfter);
    return err;
}

std::optional<Error> longerThanListed(const ResponseHead& head, std::optional<std::uint64_t> listed,
                                      std::uint64_t offset) {
    if (!listed || !head.length) return std::nullopt;
    bool fits = offset <= *listed && *head.length <= *listed - offset;
    if (fits) return std::nullopt;
    return Error(ErrorCode::TooLarge, error_text::longerThanListed(*listed));
}

}  // namespace launcher
