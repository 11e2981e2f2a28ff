/*
 * Builds errors whose text is "context: cause". The makers for errno values and error codes sort
 * the failure through one shared table and then wrap it, so callers can branch on the code without
 * reading the text.
 */
#include "platform/error.h"

#include <cerrno>

namespace launcher {

Error Error::wrap(std::string_view context, std::string_view cause) {
    return wrap(ErrorCode::Other, context, cause);
}

Error Error::wrap(ErrorCode code, std::string_view context, std::string_view cause) {
    std::string text(context);
    text += ": ";
    text += cause;
    return Error(code, std::move(text));
}

Error Error::wrap(std::string_view context, const Error& cause) {
    Error wrapped = wrap(cause.code(), context, cause.text());
    // The detail is shared, not copied, so it survives several layers of wrapping.
    wrapped.detail_ = cause.detail_;
    return wrapped;
}

namespace {

ErrorCode codeOfErrno(int err) {
    switch (err) {
        case ENOENT:
            return ErrorCode::NotFound;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return ErrorCode::DiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorCode::AccessDenied;
        case ENOEXEC:
            return ErrorCode::NotAProgram;
        default:
            return ErrorCode::FileIo;
    }
}

}  // namespace

Error Error::fromErrno(std::string_view context, int err) {
    return wrap(codeOfErrno(err), context, errnoText(err));
}

Error Error::fromCode(std::string_view context, const std::error_code& ec) {
    // Only these two categories can be mapped to errno values; another category's number could
    // match one by chance. The condition turns a Windows system code into its errno equivalent
    // first.
    ErrorCode code =
        ec.category() == std::generic_category() || ec.category() == std::system_category()
            ? codeOfErrno(ec.default_error_condition().value())
            : ErrorCode::FileIo;
    return wrap(code, context, ec.message());
}

std::string errnoText(int err) {
    return std::error_code(err, std::generic_category()).message();
}

}  // namespace launcher
