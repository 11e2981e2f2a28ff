#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace launcher {

// A failure as a value. Its text reads "context: cause", the cause being the text of the
// error underneath.
class Error {
public:
    explicit Error(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }

    // "context: cause"
    static Error wrap(std::string_view context, std::string_view cause);
    static Error fromErrno(std::string_view context, int err);
    static Error fromCode(std::string_view context, const std::error_code& ec);

private:
    std::string text_;
};

// Empty on success.
using Status = std::optional<Error>;

// Either a value or the error that prevented it.
template <class T>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// The C library's text for an errno value, independent of the user's locale.
std::string errnoText(int err);

}  // namespace launcher
