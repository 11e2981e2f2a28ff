// Names, status lines and bodies from a server, as the window and the log show them: one
// line, nothing that reorders the sentence around them, long names elided in the middle.
#include "platform/shown_text.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

// U+FFFD, the replacement character, which stands in for what may not be shown.
const std::string kMark = "\xEF\xBF\xBD";
// U+2068 opens an isolate whose direction follows its own first strong letter, and U+2069 below
// closes it, so right-to-left text cannot reorder what surrounds it.
const std::string kIsolate = "\xE2\x81\xA8";
const std::string kPop = "\xE2\x81\xA9";

TEST(ShownName, OneLineAndNothingThatSteersTheSentence) {
    struct Case {
        const char* name;
        std::string raw, shown;
    };
    // 100 folders of 8 characters and an 11-character file name, 811 in all, far over the limit
    // for a shown name.
    const std::string longPath = [] {
        std::string p;
        for (int i = 0; i < 100; ++i) p += "folder" + std::to_string(i % 10) + "/";
        return p + "patch-4.MPQ";
    }();
    const std::string longElement = std::string(1000, 'x') + ".mpq";
    // A forbidden character gives one mark however many bytes it has, but broken UTF-8 gives one
    // for each bad byte, so \xFF\xC0\xAF becomes three. Isolates in the raw name are marked too,
    // so a name cannot close the one put around it. The long path keeps 67 characters, the
    // ellipsis and the 12 of "/patch-4.MPQ", 80 in all; the ellipsis counts as one character, not
    // three bytes.
    const Case cases[] = {
        {"plain", "Data/patch-3.MPQ", "Data/patch-3.MPQ"},
        {"Cyrillic", "Интерфейс/Аддон/файл.lua", "Интерфейс/Аддон/файл.lua"},
        {"newlines", "a\nb\r\nc.txt", "a" + kMark + "b" + kMark + kMark + "c.txt"},
        {"tab", "a\tb", "a" + kMark + "b"},
        {"C1 (NEL)",
         "a\xC2\x85"
         "b",
         "a" + kMark + "b"},
        {"DEL",
         "a\x7F"
         "b",
         "a" + kMark + "b"},
        {"right-to-left override", "Data/bin\xE2\x80\xAEgnp.exe", "Data/bin" + kMark + "gnp.exe"},
        {"right-to-left embedding",
         "a\xE2\x80\xAB"
         "b",
         "a" + kMark + "b"},
        {"isolates", "\xE2\x81\xA6x\xE2\x81\xA7y\xE2\x81\xA8z\xE2\x81\xA9",
         kMark + "x" + kMark + "y" + kMark + "z" + kMark},
        {"not UTF-8",
         "a\xFF\xC0\xAF"
         "b",
         "a" + kMark + kMark + kMark + "b"},
        // Right-to-left letters keep their order inside an isolate of their own.
        {"Arabic", "Data/\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7.png",
         kIsolate + "Data/\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7.png" + kPop},
        {"a long path keeps its file's own name", longPath,
         longPath.substr(0, 80 - 1 - 12) + "…/patch-4.MPQ"},
    };
    for (const Case& c : cases) EXPECT_EQ(shownName(c.raw, kShownNameLength), c.shown) << c.name;

    // Here the last element alone is over the limit, so it cannot be kept whole and is cut in its
    // own middle, with its extension left at the end.
    std::string elided = shownName(longElement, kShownNameLength);
    EXPECT_TRUE(elided.starts_with("xxx") && elided.ends_with("x.mpq")) << elided;
    EXPECT_NE(elided.find("…"), std::string::npos);
    EXPECT_EQ(shownName(longPath, kWholeName), longPath) << "the log takes a name whole";
}

TEST(EscapedPrefix, OneAnswerMakesAtMostOneLine) {
    struct Case {
        const char* name;
        std::string body, shown;
    };
    // Here the bytes are written out as escapes instead of being replaced, so the log still shows
    // what the server sent. The limit is 200 bytes of the body: 199 letters and a two-byte one
    // make 201, the cut would fall inside the last, and it is dropped whole.
    const Case cases[] = {
        {"plain", "not found", "not found"},
        {"a forged log line", "x\n2026/12/17 10:00:00 Синхронизация завершена",
         "x\\n2026/12/17 10:00:00 Синхронизация завершена"},
        {"carriage return and tab", "a\r\tb", "a\\r\\tb"},
        {"escape sequence", "\x1b[31mred", "\\x1b[31mred"},
        {"C1 and an override",
         "a\xC2\x85\xE2\x80\xAE"
         "b",
         "a\\xc2\\x85\\xe2\\x80\\xae"
         "b"},
        {"not UTF-8",
         "a\xFF"
         "b",
         "a\\xff"
         "b"},
        {"long", std::string(500, 'z'), std::string(200, 'z') + "…"},
        {"a character cut in two is left out", std::string(199, 'z') + "я",
         std::string(199, 'z') + "…"},
    };
    for (const Case& c : cases) EXPECT_EQ(escapedPrefix(c.body), c.shown) << c.name;
}

// Milder than shownName: a line break is marked, but an override that shownName would replace
// passes through unchanged.
TEST(OneLine, ControlsMarkedTheRestKept) {
    EXPECT_EQ(oneLine("строка\nещё"), "строка" + kMark + "ещё");
    EXPECT_EQ(oneLine("\xE2\x80\xAE"), "\xE2\x80\xAE") << "a log line keeps direction marks";
}

}  // namespace
}  // namespace launcher
