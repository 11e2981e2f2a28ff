#pragma once

// How the launcher reads an answer's status and headers, whichever request got it: what
// the answer means, as an error code, when it does not carry what was asked for. The codes
// say what happened at the origin, not which request met it:
//
//   404, 410                  NotOnServer  the origin does not hold it
//   401, 403                  Refused      the origin refuses the request
//   429, 503                  ServerBusy   the origin asks to wait (its Retry-After kept)
//   408, any other 5xx        ServerError  the origin is failing
//   a Content-Length past the listed size    TooLarge (another version of the file)
//   anything else             HttpStatus   an answer the launcher cannot use
//
// A 403 to a signed request is first signed again, once, with the other clock (below).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/net/http_client.h"
#include "platform/error.h"

namespace launcher {

// What the answer that failed a request said besides its code, kept on the error through
// every wrap: its status ("400 Bad Request"), and how long the origin asked to be left
// alone (a 429's or 503's Retry-After), when it said.
struct AnswerDetail : ErrorDetail {
    std::string status;
    std::optional<std::chrono::seconds> retryAfter;
};

// The answer's detail of `err`; empty when no answer failed it.
AnswerDetail answerDetailOf(const Error& err);

// What an answer to a request for a file, or for its rest from `continuedFrom` (0: the
// whole file was asked for), carries.
enum class FileAnswer {
    Whole,              // 200: the file from its first byte (a partial file starts again)
    Rest,               // 206 from just where the partial file ends
    RestFromElsewhere,  // 206 from another place: the range asked for was not served
    RangeRefused,       // 416 to a range: the partial file may already be the whole file
    NoFile,             // anything else: the body is an error's text
};
FileAnswer readFileAnswer(const ResponseHead& head, std::uint64_t continuedFrom);

// What an answer to a request for some ranges of a file (a patch's changed blocks) carries.
enum class RangesAnswer {
    Ranges,        // 206: the ranges, in one part or as multipart/byteranges
    RangeIgnored,  // 200: the whole file, as from an origin that ignores Range
    NoRanges,      // anything else: the body is an error's text
};
RangesAnswer readRangesAnswer(const ResponseHead& head);

// The code of an answer whose status is not the one asked for.
ErrorCode codeOfStatus(long status);

// Whether the origin answered that it cannot serve anything now (408, 429, 5xx): an
// answer whose body says nothing of what was asked.
bool isFailingStatus(long status);

// `text` as the error of an answer that does not carry what was asked for: the code of its
// status and the wait it asks for.
Error answerError(const ResponseHead& head, std::string text);

// After a refused (403) signed request: the other clock's time to sign it again with,
// once, when the player's and the server's differ. A player's clock that is off is met by
// the server's Date; a server whose Date is off while its check keeps the true time, by
// the player's. None for any other answer, and for a request sent unsigned (a cache).
std::optional<std::int64_t> signAgainAt(const HttpClient& client, long status, bool sign,
                                        std::int64_t signedAt);

// The error of an answer that says its body is longer than the listed size of the file
// (`offset`: where the body starts in the file); none when it fits or does not say.
std::optional<Error> longerThanListed(const ResponseHead& head, std::optional<std::uint64_t> listed,
                                      std::uint64_t offset);

}  // namespace launcher
