#include "core/failure/failure.h"

namespace launcher {

namespace {

struct Row {
    ErrorCode code;
    Decision decision;
};

// The table. A code that is not here is Other: it passes, on the same origin. The columns:
// cause, passes, another origin may serve, stops every download, then (where not false)
// the player's own, no server reached, other bytes.
constexpr Row kTable[] = {
    {ErrorCode::Paused, {Cause::Paused, true, false, false, true}},
    {ErrorCode::Network, {Cause::NoConnection, true, true, true, false, true}},
    {ErrorCode::Stalled, {Cause::NoConnection, true, true, true}},
    {ErrorCode::ServerError, {Cause::ServerFailing, true, true, true}},
    {ErrorCode::ServerBusy, {Cause::ServerFailing, true, true, true}},
    {ErrorCode::NotOnServer, {Cause::NotOnServer, false, true, false}},
    {ErrorCode::Refused, {Cause::Refused, false, true, false}},
    {ErrorCode::DigestMismatch, {Cause::Other, true, true, false, false, false, true}},
    {ErrorCode::TooLarge, {Cause::Oversized, false, true, false}},
    {ErrorCode::HttpStatus, {Cause::Unusable, false, true, false}},
    {ErrorCode::BadAnswer, {Cause::Unusable, false, true, false}},
    {ErrorCode::DiskFull, {Cause::DiskFull, true, false, false}},
    {ErrorCode::Busy, {Cause::Busy, true, false, false}},
    {ErrorCode::NotFound, {Cause::Vanished, true, false, false}},
    {ErrorCode::AccessDenied, {Cause::Denied, false, false, false}},
    {ErrorCode::Unsafe, {Cause::Unsafe, false, false, false}},
    {ErrorCode::SignatureInvalid, {Cause::Unusable, false, false, false}},
};

}  // namespace

Decision decide(const Error& err, bool again) {
    if (err.code() == ErrorCode::DigestMismatch && again)
        return {Cause::Corrupt, false, true, false, false, false, true};
    for (const Row& row : kTable)
        if (row.code == err.code()) return row.decision;
    return {Cause::Other, true, false, false};
}

}  // namespace launcher
