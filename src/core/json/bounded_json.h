#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace launcher {

// Deeper nesting is no record or file of ours, and reading it would risk the thread's
// stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

namespace bounded_json_detail {

// Follows the nesting of the first JSON value without building it.
template <class Json>
class DepthCheck : public nlohmann::json_sax<Json> {
public:
    using Base = nlohmann::json_sax<Json>;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(typename Base::number_integer_t) override { return true; }
    bool number_unsigned(typename Base::number_unsigned_t) override { return true; }
    bool number_float(typename Base::number_float_t, const typename Base::string_t&) override {
        return true;
    }
    bool string(typename Base::string_t&) override { return true; }
    bool binary(typename Base::binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(typename Base::string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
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
    bool leave() {
        --depth_;
        return true;
    }
    std::size_t depth_ = 0;
};

}  // namespace bounded_json_detail

// The first complete JSON value of `text` (whatever follows it is not read). BadAnswer,
// with the reason, for text that is no JSON or nests deeper than kMaxJsonDepth; the depth
// is checked before anything is built.
template <class Json>
Result<Json> parseBoundedJson(std::string_view text) {
    bounded_json_detail::DepthCheck<Json> check;
    bool ok = false;
    try {
        std::istringstream probe{std::string(text)};
        ok = Json::sax_parse(probe, &check, nlohmann::detail::input_format_t::json, false);
    } catch (const std::exception& e) {
        return Error(ErrorCode::BadAnswer, e.what());
    }
    if (!ok) return Error(ErrorCode::BadAnswer, check.error.empty() ? "not JSON" : check.error);
    std::istringstream in{std::string(text)};
    Json value;
    try {
        in >> value;
    } catch (const std::exception& e) {
        return Error(ErrorCode::BadAnswer, e.what());
    }
    return value;
}

}  // namespace launcher
