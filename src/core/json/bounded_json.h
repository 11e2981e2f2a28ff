#pragma once

// Reading JSON from the server or the disk with a bound on its nesting, in one pass.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace launcher {

// Deeper nesting is no record or file of ours, and reading it would risk the thread's
// stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

namespace bounded_json_detail {

// Builds the first JSON value as the parser reads it, and stops the parse as soon as it
// nests deeper than kMaxJsonDepth.
template <class Json>
class BoundedBuilder {
public:
    explicit BoundedBuilder(Json& value) : dom_(value, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(typename Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(typename Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(typename Json::number_float_t v, const typename Json::string_t& text) {
        return dom_.number_float(v, text);
    }
    bool string(typename Json::string_t& v) { return dom_.string(v); }
    bool binary(typename Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
    bool key(typename Json::string_t& k) { return dom_.key(k); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        error = e.what();
        return false;
    }

    std::string error;

private:
    bool enter() {
        if (++depth_ <= kMaxJsonDepth) return true;
        error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::size_t depth_ = 0;
};

}  // namespace bounded_json_detail

// The first complete JSON value of `text` (whatever follows it is not read). BadAnswer,
// with the reason, for text that is no JSON or nests deeper than kMaxJsonDepth; nothing
// deeper than that is built.
template <class Json>
Result<Json> parseBoundedJson(std::string_view text) {
    Json value;
    bounded_json_detail::BoundedBuilder<Json> builder(value);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder,
                             nlohmann::detail::input_format_t::json, false);
    } catch (const std::exception& e) {
        return Error(ErrorCode::BadAnswer, e.what());
    }
    if (!ok) return Error(ErrorCode::BadAnswer, builder.error.empty() ? "not JSON" : builder.error);
    return value;
}

}  // namespace launcher
