#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace launcher {

// What kind of failure an error is, for code that must tell kinds apart. The text says
// the rest.
enum class ErrorCode {
    Other,
    Network,           // no response: connection, TLS, name lookup, refused scheme or redirect
    Stalled,           // the peer sent nothing for longer than the stall limit
    HttpStatus,        // a response whose status the request cannot use
    BadAnswer,         // a response that cannot be read as what was asked for
    TooLarge,          // an answer larger than the request accepts
    FileIo,            // a file or folder operation failed
    NotFound,          // the file or folder does not exist
    Unsafe,            // refused: a path that leaves the client folder, a special file
    DigestMismatch,    // the bytes do not have the expected digest
    SignatureInvalid,  // a signature is missing or does not verify
    Busy,              // another process holds the file
    DiskFull,          // no room left on the disk (or in the user's quota)
    AccessDenied,      // the file or folder may not be written (permissions, read-only)
    NotOnServer,       // the server has no such file (404, 410)
    Refused,           // the server refuses the request (401, 403)
    ServerError,       // the server failed for now (5xx but 503, 408)
    ServerBusy,        // the server asks to be left alone for a while (503, 429)
    Paused,            // the player paused the transfers: what came is kept
    NotAProgram,       // the file is no program this system can start
    RunnerMissing,     // the program that starts the game here (Wine) is not installed
};

// What a layer above knows of a failure besides its code and text (core/net: the answer
// that failed a request), carried along unread by the layers between.
class ErrorDetail {
public:
    virtual ~ErrorDetail() = default;
};

// A failure as a value: a code and a text "context: cause", the cause being the text of
// the error underneath.
class Error {
public:
    explicit Error(std::string text) : text_(std::move(text)) {}
    Error(ErrorCode code, std::string text) : code_(code), text_(std::move(text)) {}

    ErrorCode code() const { return code_; }
    const std::string& text() const { return text_; }
    // The detail a layer above attached; none when it attached nothing.
    const ErrorDetail* detail() const { return detail_.get(); }
    Error& withDetail(std::shared_ptr<const ErrorDetail> detail) {
        detail_ = std::move(detail);
        return *this;
    }

    // "context: cause"
    static Error wrap(std::string_view context, std::string_view cause);
    static Error wrap(ErrorCode code, std::string_view context, std::string_view cause);
    // "context: <cause's text>", keeping what else the cause says (its code, its detail).
    static Error wrap(std::string_view context, const Error& cause);
    // The C library's text for `err`; NotFound, DiskFull or AccessDenied where the value
    // says so, FileIo otherwise.
    static Error fromErrno(std::string_view context, int err);
    static Error fromCode(std::string_view context, const std::error_code& ec);

private:
    ErrorCode code_ = ErrorCode::Other;
    std::string text_;
    std::shared_ptr<const ErrorDetail> detail_;
};

// The outcome of an operation that returns no value: ok, or the error that stopped it.
// Read it the right way round: `if (!status.ok()) return status;`.
class [[nodiscard]] Status {
public:
    // Success.
    Status() = default;
    static Status Ok() { return Status(); }
    // Failure; implicit, so that `return Error(...)` reads as it does.
    Status(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    // The error; only when !ok().
    const Error& error() const { return *error_; }

    // Equal when both are ok, or both failed with the same code and text.
    bool operator==(const Status& other) const {
        if (ok() || other.ok()) return ok() == other.ok();
        return error().code() == other.error().code() && error().text() == other.error().text();
    }

private:
    std::optional<Error> error_;
};

// Either a value or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const Error& error() const { return std::get<1>(v_); }
    // The value, or `fallback` when there is none.
    T valueOr(T fallback) const& { return ok() ? value() : fallback; }
    T valueOr(T fallback) && { return ok() ? std::move(value()) : fallback; }

private:
    std::variant<T, Error> v_;
};

// The C library's text for an errno value, independent of the user's locale.
std::string errnoText(int err);

}  // namespace launcher
