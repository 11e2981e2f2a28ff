/*
 * Feeds raw answer bodies to the readers of the version record, the file list and the news list,
 * and compares what comes out with a table of expected records. A body goes through its reader,
 * then through read(), which turns a refusal into an empty optional, so that accepted and refused
 * bodies can stand in one table. The tests share no state, and a new rule is a new row.
 */
#include "core/net/records.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

// A refusal must carry BadAnswer, whichever reader made it. The check is an EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value.
template <class T>
std::optional<T> read(const Result<T>& result) {
    if (!result.ok()) {
        EXPECT_EQ(result.error().code(), ErrorCode::BadAnswer) << result.error().text();
        return std::nullopt;
    }
    return result.value();
}

// A missing or null field reads as an empty string, while a field of the wrong type refuses the
// whole record. Reading stops at the end of the first object, so text after it does no harm, but
// an object that is cut short is refused.
TEST(Records, VersionRecordReadingRules) {
    struct Case {
        const char* body;
        // An empty optional means the body is refused. That differs from an empty LauncherVersion,
        // which the body null gives.
        std::optional<LauncherVersion> expected;
    };
    const Case cases[] = {
        {R"({"version":"1.0.1","url":"https://h/a.exe"})",
         LauncherVersion{"1.0.1", "https://h/a.exe"}},
        {R"({"Version":"1.0.2","URL":"https://h/b.exe"})",
         LauncherVersion{"1.0.2", "https://h/b.exe"}},
        {R"({"VERSION":"folded","version":"exact"})", LauncherVersion{"exact", ""}},
        {R"({"version":"1.0.1","url":"u"} trailing text {"version":5})",
         LauncherVersion{"1.0.1", "u"}},
        {R"({"version":"1.0.1"})", LauncherVersion{"1.0.1", ""}},
        {R"({"version":null,"url":"u"})", LauncherVersion{"", "u"}},
        {R"({"other":[1,2],"version":"x"})", LauncherVersion{"x", ""}},
        {"null", LauncherVersion{}},
        {R"({"version":5,"url":"u"})", std::nullopt},
        {R"({"version":"1","Url":7})", std::nullopt},
        {R"(["version"])", std::nullopt},
        {"", std::nullopt},
        {"<html>502</html>", std::nullopt},
        {R"({"version":"1.0.1")", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(readLauncherVersion(c.body)), c.expected) << c.body;
    }
}

// An absent mapping and an empty one are kept apart: {} is read with no mapping, {"files":{}} with
// a mapping of no files. One value that is no string, such as "b":2, refuses the whole list rather
// than dropping that file.
TEST(Records, FileListReadingRules) {
    struct Case {
        const char* body;
        bool read;                     // the record is read at all
        std::optional<FileMap> files;  // its mapping
    };
    const Case cases[] = {
        {R"({"files":{"a.bin":"00ff","Data/b.mpq":"aa"}})", true,
         FileMap{{"a.bin", "00ff"}, {"Data/b.mpq", "aa"}}},
        {R"({"Files":{"x":"1"}})", true, FileMap{{"x", "1"}}},
        {R"({"files":{}})", true, FileMap{}},
        {R"({})", true, std::nullopt},
        {R"({"files":null})", true, std::nullopt},
        {"null", true, std::nullopt},
        {R"({"files":{"a":"1","b":2}})", false, std::nullopt},
        {R"({"files":["a"]})", false, std::nullopt},
        {R"({"files":"a"})", false, std::nullopt},
        {"[]", false, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<FileList> list = read(readFileList(c.body));
        ASSERT_EQ(list.has_value(), c.read) << c.body;
        // Refused rows have no list to look into.
        if (list) {
            EXPECT_EQ(list->Files, c.files) << c.body;
        }
    }
}

// The sizes are a hint that older servers do not send: whatever they are, the record
// stands, and only byte counts are taken.
TEST(Records, FileListSizesAreAHintThatNeverFailsTheRecord) {
    struct Case {
        const char* body;
        SizeMap sizes;
    };
    const Case cases[] = {
        {R"({"files":{"a":"1","b":"2"},"sizes":{"a":10,"b":0}})", SizeMap{{"a", 10}, {"b", 0}}},
        {R"({"files":{"a":"1"}})", SizeMap{}},
        {R"({"files":{"a":"1"},"sizes":null})", SizeMap{}},
        {R"({"files":{"a":"1"},"sizes":[1]})", SizeMap{}},
        {R"({"files":{"a":"1"},"sizes":{"a":-1,"b":"7","c":1.5,"d":7}})", SizeMap{{"d", 7}}},
    };
    // Bad sizes fall out one by one: of -1, "7", 1.5 and 7 in the last row only the 7 is left.
    for (const Case& c : cases) {
        std::optional<FileList> list = read(readFileList(c.body));
        ASSERT_TRUE(list.has_value()) << c.body;
        EXPECT_EQ(list->Sizes, c.sizes) << c.body;
        EXPECT_TRUE(list->Files.has_value()) << c.body;
    }
}

// Here null counts as an empty list and a null entry as an item with empty fields, but one entry
// of the wrong type refuses the whole list.
TEST(Records, NewsListReadingRules) {
    struct Case {
        const char* body;
        std::optional<std::vector<NewsItem>> expected;
    };
    const Case cases[] = {
        {R"([{"title":"T","content":"C","img":"/i.png"},{"Title":"U"}])",
         std::vector<NewsItem>{{"T", "C", "/i.png"}, {"U", "", ""}}},
        {"[]", std::vector<NewsItem>{}},
        {"null", std::vector<NewsItem>{}},
        {R"([null])", std::vector<NewsItem>{{}}},
        {R"({"title":"T"})", std::nullopt},
        {R"([1])", std::nullopt},
        {R"([{"title":1}])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(readNewsList(c.body)), c.expected) << c.body;
    }
}

}  // namespace
}  // namespace launcher
