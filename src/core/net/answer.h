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

#include <cstdint>
#include <optional>
#include <string>

#include "core/net/http_client.h"
#include "platform/error.h"

namespace launcher {

// The code of an answer whose status is not the one asked for.
ErrorCode codeOfStatus(long status);

// Whether the origin answered that it cannot serve anything now (408, 429, 5xx): an
// answer whose body says nothing of what was asked.
bool isFailingStatus(long status);

// `text` as the error of an answer that does not carry what was asked for: the code of its
// status and the wait it asks for.
Error answerError(const ResponseHead& head, std::string text);

// The error of an answer that says its body is longer than the listed size of the file
// (`offset`: where the body starts in the file); none when it fits or does not say.
std::optional<Error> longerThanListed(const ResponseHead& head, std::optional<std::uint64_t> listed,
                                      std::uint64_t offset);

}  // namespace launcher
