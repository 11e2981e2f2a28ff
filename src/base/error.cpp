#include "base/error.h"

#include <cstring>

namespace launcher {

Error Error::wrap(std::string_view context, std::string_view cause) {
    std::string text(context);
    text += ": ";
    text += cause;
    return Error(std::move(text));
}

Error Error::fromErrno(std::string_view context, int err) {
    return wrap(context, errnoText(err));
}

Error Error::fromCode(std::string_view context, const std::error_code& ec) {
    return wrap(context, ec.message());
}

std::string errnoText(int err) {
    return std::error_code(err, std::generic_category()).message();
}

}  // namespace launcher
