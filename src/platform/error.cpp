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
    return wrap(cause.code(), context, cause.text());
}

Error Error::fromErrno(std::string_view context, int err) {
    return wrap(err == ENOENT ? ErrorCode::NotFound : ErrorCode::FileIo, context, errnoText(err));
}

Error Error::fromCode(std::string_view context, const std::error_code& ec) {
    bool missing = ec == std::errc::no_such_file_or_directory;
    return wrap(missing ? ErrorCode::NotFound : ErrorCode::FileIo, context, ec.message());
}

std::string errnoText(int err) {
    return std::error_code(err, std::generic_category()).message();
}

}  // namespace launcher
