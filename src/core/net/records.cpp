/*
 * Parses the JSON bodies of server answers into the launcher's record structs. Each public reader
 * takes the body's value through firstValue, treats a top-level null as an empty record and
 * refuses any other outer shape than its own. The field helpers then look keys up through
 * fieldValues: the text fields and the file map are strict and fail the record, while the hints
 * drop what does not fit. Nothing is shared between calls, and the Json pointers the helpers pass
 * around point into the value their reader holds, so they must not outlive it.
 */
#include "core/net/records.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "core/json/bounded_json.h"

namespace launcher {

namespace {

// Keyed by a sorted map: an ordered one finds each key by a linear search, which made
// reading a list of 100,000 files take seconds.
using Json = nlohmann::json;

Error notARecord(std::string_view why) {
    return Error::wrap(ErrorCode::BadAnswer, "not a record", why);
}

// The first complete JSON value of the body; whatever follows it is not read.
Result<Json> firstValue(std::string_view body) {
    // The parser's own error code is replaced: a caller sees BadAnswer for each body that cannot
    // be parsed, with the parser's text as the reason.
    Result<Json> value = parseBoundedJson<Json>(body);
    if (!value.ok()) return notARecord(value.error().text());
    return value;
}

bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, whatever the locale; bytes of 0x80 and above must match
        // exactly.
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Every value whose key names the field, the exact key first. Null when none.
std::vector<const Json*> fieldValues(const Json& object, std::string_view key) {
    std::vector<const Json*> values;
    // Callers use front() as the value that counts and the rest only for type checks. Without an
    // exact match the map's order decides: of "URL" and "Url", "URL" comes first, as upper case
    // sorts before lower.
    if (auto exact = object.find(std::string(key)); exact != object.end())
        values.push_back(&*exact);
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != key && equalFold(it.key(), key)) values.push_back(&it.value());
    }
    return values;
}

// Fills `field` from a text field; false on a value of another type.
bool readText(const Json& object, std::string_view key, std::string& field) {
    std::vector<const Json*> values = fieldValues(object, key);
    // Each spelling is checked, not just the one used: {"url": "a", "URL": 5} fails. A null in
    // front leaves the field as it was, even when another spelling holds text.
    for (const Json* v : values) {
        if (!v->is_string() && !v->is_null()) return false;
    }
    if (!values.empty() && values.front()->is_string()) field = values.front()->get<std::string>();
    return true;
}

bool readFiles(const Json& object, std::optional<FileMap>& field) {
    std::vector<const Json*> values = fieldValues(object, "files");
    // The whole check runs before anything is stored, so a false return leaves the field
    // untouched. Digests under the unused spellings count too.
    for (const Json* v : values) {
        if (!v->is_object() && !v->is_null()) return false;
        if (v->is_null()) continue;
        for (const auto& [name, digest] : v->items()) {
            if (!digest.is_string() && !digest.is_null()) return false;
        }
    }
    // Missing or null leaves the optional unset, while "files": {} sets it to an empty map;
    // callers can tell the two apart.
    if (values.empty() || values.front()->is_null()) return true;
    FileMap files;
    for (const auto& [name, digest] : values.front()->items()) {
        // A null digest keeps its file in the list, with an empty digest text.
        files[name] = digest.is_string() ? digest.get<std::string>() : std::string();
    }
    field = std::move(files);
    return true;
}

// The hint never fails the record: an older launcher ignores it, and so does this one
// where it is not what it should be.
SizeMap readSizes(const Json& object) {
    SizeMap sizes;
    std::vector<const Json*> values = fieldValues(object, "sizes");
    if (values.empty() || !values.front()->is_object()) return sizes;
    for (const auto& [name, size] : values.front()->items()) {
        // The parser stores non-negative integers as unsigned, so 5 is taken while -5, 5.0 and "5"
        // are left out.
        if (size.is_number_unsigned()) sizes[name] = size.get<std::uint64_t>();
    }
    return sizes;
}

// Only paths on the same server: "/..." but not "//host/...".
FileMap readBlockPaths(const Json& object) {
    FileMap paths;
    std::vector<const Json*> values = fieldValues(object, "blocks");
    if (values.empty() || !values.front()->is_object()) return paths;
    for (const auto& [name, path] : values.front()->items()) {
        if (!path.is_string()) continue;
        const std::string& text = path.get_ref<const std::string&>();
        if (text.starts_with("/") && !text.starts_with("//")) paths[name] = text;
    }
    return paths;
}

std::vector<std::string> readMirrors(const Json& object) {
    std::vector<std::string> mirrors;
    std::vector<const Json*> values = fieldValues(object, "mirrors");
    // The entries are counted before any is filtered: 33 of them give no mirrors at all, even if
    // only one is well formed.
    if (values.empty() || !values.front()->is_array() || values.front()->size() > kMaxMirrors)
        return mirrors;
    for (const Json& value : *values.front()) {
        if (!value.is_string()) continue;
        std::string origin = value.get<std::string>();
        while (origin.ends_with('/')) origin.pop_back();
        if (origin.size() <= kMaxMirrorLength && isPlainOrigin(origin))
            mirrors.push_back(std::move(origin));
    }
    return mirrors;
}

// A null entry is a blank item; nullopt is kept for an entry of the wrong type, which makes
// readNewsList fail.
std::optional<NewsItem> newsItemFrom(const Json& value) {
    NewsItem item;
    if (value.is_null()) return item;
    if (!value.is_object()) return std::nullopt;
    if (!readText(value, "title", item.Title) || !readText(value, "content", item.Content) ||
        !readText(value, "img", item.Img)) {
        return std::nullopt;
    }
    return item;
}

}  // namespace

bool isPlainOrigin(std::string_view origin) {
    constexpr std::string_view kScheme = "https://";
    if (!origin.starts_with(kScheme)) return false;
    origin.remove_prefix(kScheme.size());
    std::string_view authority = origin.substr(0, origin.find('/'));
    std::string_view path = origin.substr(authority.size());
    // Letters and digits pass besides the listed characters, so '@', '?', '#', '%' and blanks fail
    // wherever they stand, as no list below holds them.
    auto only = [](std::string_view text, std::string_view allowed) {
        return std::all_of(text.begin(), text.end(), [&](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) ||
                   allowed.find(c) != std::string_view::npos;
        });
    };
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        // An IPv6 host holds colons itself, so the closing bracket, not the first ':', must mark
        // where it ends.
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos || !only(authority.substr(1, close - 1), ":."))
            return false;
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
        port = authority.substr(host.size());
        if (!only(host, ".-")) return false;
    }
    if (host.empty() || host == "[]") return false;
    if (!port.empty()) {
        port.remove_prefix(1);  // the ':'
        // The order matters: std::stoul throws on empty or non-numeric text and on overflow, so it
        // may run only after the length and digit checks. 65535 passes, 65536 does not, and a lone
        // ':' fails as empty. only(port, "") still lets letters through, hence the digit check
        // after it.
        if (port.empty() || port.size() > 5 || !only(port, "") ||
            std::any_of(port.begin(), port.end(), [](char c) { return c < '0' || c > '9'; }) ||
            std::stoul(std::string(port)) > 65535)
            return false;
    }
    return only(path, "-._~/");
}

Result<LauncherVersion> readLauncherVersion(std::string_view body) {
    Result<Json> value = firstValue(body);
    if (!value.ok()) return value.error();
    // A missing or null field stays an empty text here and is no error, so the caller must check
    // for the fields it needs.
    LauncherVersion record;
    if (value.value().is_null()) return record;
    if (!value.value().is_object()) return notARecord("not an object");
    if (!readText(value.value(), "version", record.Version) ||
        !readText(value.value(), "url", record.URL) ||
        !readText(value.value(), "sha256", record.Sha256) ||
        !readText(value.value(), "signature", record.Signature)) {
        return notARecord("a field of another type");
    }
    record.Mirrors = readMirrors(value.value());
    return record;
}

namespace {

// Like "sizes", a hint: what is not a list of texts is left out.
std::set<std::string> readPlayerOwned(const Json& object) {
    std::set<std::string> keys;
    std::vector<const Json*> values = fieldValues(object, "player_owned");
    if (values.empty() || !values.front()->is_array()) return keys;
    for (const Json& key : *values.front())
        if (key.is_string()) keys.insert(key.get<std::string>());
    return keys;
}

}  // namespace

Result<FileList> readFileList(std::string_view body) {
    Result<Json> value = firstValue(body);
    if (!value.ok()) return value.error();
    FileList record;
    if (value.value().is_null()) return record;
    if (!value.value().is_object()) return notARecord("not an object");
    // The file map alone decides whether the record fails; the three hints read after it cannot.
    // bodySha256 and bodySize keep their defaults here.
    if (!readFiles(value.value(), record.Files)) return notARecord("a field of another type");
    record.Sizes = readSizes(value.value());
    record.Blocks = readBlockPaths(value.value());
    record.PlayerOwned = readPlayerOwned(value.value());
    return record;
}

Result<std::vector<NewsItem>> readNewsList(std::string_view body) {
    Result<Json> value = firstValue(body);
    if (!value.ok()) return value.error();
    std::vector<NewsItem> items;
    if (value.value().is_null()) return items;
    if (!value.value().is_array()) return notARecord("not an array");
    // One entry of the wrong shape fails the whole list, so a caller never gets part of it; the
    // server's order is kept.
    for (const Json& entry : value.value()) {
        std::optional<NewsItem> item = newsItemFrom(entry);
        if (!item) return notARecord("an entry of another shape");
        items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace launcher
