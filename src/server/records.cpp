/*
 * Turns JSON answer bodies into records in two stages: firstValue extracts the leading value, then
 * the field readers check types and copy the text out. The public readers return nullopt for
 * malformed or mistyped input but an empty result for a top-level null, so the two stay distinct.
 * The ordered JSON type keeps keys in the order the server sent them, which settles the choice
 * between several case variants of a name.
 */
#include "server/records.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace launcher {

namespace {

using Json = nlohmann::ordered_json;

// The first complete JSON value of the body; whatever follows it is not read.
std::optional<Json> firstValue(std::string_view body) {
    // Stream extraction stops after one value, whereas Json::parse would reject trailing text. An
    // empty body throws a parse error and so ends as nullopt.
    std::istringstream in{std::string(body)};
    Json value;
    try {
        in >> value;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return value;
}

bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, independent of the locale; other bytes must match exactly.
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Every value whose key names the field, the exact key first. Null when none.
std::vector<const Json*> fieldValues(const Json& object, std::string_view key) {
    // For the key "url", {"URL":"a","url":"b"} yields "b" then "a": callers take the front value
    // and only type-check the rest. The pointers lead into `object`, which must outlive them.
    std::vector<const Json*> values;
    if (auto exact = object.find(std::string(key)); exact != object.end())
        values.push_back(&*exact);
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The first test keeps the exact key, already added above, from being listed twice.
        if (it.key() != key && equalFold(it.key(), key)) values.push_back(&it.value());
    }
    return values;
}

// Fills `field` from a text field; false on a value of another type.
bool readText(const Json& object, std::string_view key, std::string& field) {
    std::vector<const Json*> values = fieldValues(object, key);
    // All variants are checked before the field is touched, so a number under "URL" fails the
    // record even when "url" holds valid text.
    for (const Json* v : values) {
        if (!v->is_string() && !v->is_null()) return false;
    }
    // Only the front value counts: {"url":null,"URL":"x"} leaves the field as it was and still
    // succeeds.
    if (!values.empty() && values.front()->is_string()) field = values.front()->get<std::string>();
    return true;
}

bool readFiles(const Json& object, std::optional<FileMap>& field) {
    std::vector<const Json*> values = fieldValues(object, "files");
    for (const Json* v : values) {
        if (!v->is_object() && !v->is_null()) return false;
        if (v->is_null()) continue;
        // Digests are checked in every variant, not just the one used: {"files":{"a":1}} fails the
        // record.
        for (const auto& [name, digest] : v->items()) {
            if (!digest.is_string() && !digest.is_null()) return false;
        }
    }
    // Leaves the field unset, which differs from "files": {}, where the field holds an empty map.
    if (values.empty() || values.front()->is_null()) return true;
    FileMap files;
    for (const auto& [name, digest] : values.front()->items()) {
        // A null digest keeps its entry, with empty text, so the file stays in the list.
        files[name] = digest.is_string() ? digest.get<std::string>() : std::string();
    }
    field = std::move(files);
    return true;
}

std::optional<NewsItem> newsItemFrom(const Json& value) {
    NewsItem item;
    // A null entry becomes an empty item and so keeps its place in the news list.
    if (value.is_null()) return item;
    if (!value.is_object()) return std::nullopt;
    if (!readText(value, "title", item.Title) || !readText(value, "content", item.Content) ||
        !readText(value, "img", item.Img)) {
        return std::nullopt;
    }
    return item;
}

}  // namespace

std::optional<LauncherVersion> readLauncherVersion(std::string_view body) {
    std::optional<Json> value = firstValue(body);
    if (!value) return std::nullopt;
    LauncherVersion record;
    if (value->is_null()) return record;
    if (!value->is_object()) return std::nullopt;
    if (!readText(*value, "version", record.Version) || !readText(*value, "url", record.URL)) {
        return std::nullopt;
    }
    return record;
}

std::optional<FileList> readFileList(std::string_view body) {
    std::optional<Json> value = firstValue(body);
    if (!value) return std::nullopt;
    FileList record;
    if (value->is_null()) return record;
    if (!value->is_object() || !readFiles(*value, record.Files)) return std::nullopt;
    return record;
}

std::optional<std::vector<NewsItem>> readNewsList(std::string_view body) {
    std::optional<Json> value = firstValue(body);
    if (!value) return std::nullopt;
    std::vector<NewsItem> items;
    if (value->is_null()) return items;
    if (!value->is_array()) return std::nullopt;
    for (const Json& entry : *value) {
        std::optional<NewsItem> item = newsItemFrom(entry);
        // One bad entry rejects the whole list; no shortened list is returned.
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace launcher
