// Reading a multipart/byteranges answer as it streams in.
#include "core/delta/byte_ranges.h"

#include <gtest/gtest.h>

#include <map>

#include "core/texts/delta_text.h"
#include "support/error_printer.h"

namespace launcher {
namespace {

// Accepts every piece, so a failed feed in the tests that use it comes from the reader and not
// from the sink.
Status ignore(std::uint64_t, std::string_view) {
    return Status::Ok();
}

// A multipart/byteranges answer, fed in pieces of every size.
TEST(ByteRanges, PartsArriveWithTheirOffsetsHoweverTheBodyIsCut) {
    // The second part's three bytes, 50 to 52, are CR, LF and a dash, which look like the start of
    // a delimiter. Its header name is in lower case and must be matched all the same.
    const std::string body =
        "preamble\r\n--XYZ\r\nContent-Type: application/octet-stream\r\n"
        "Content-Range: bytes 10-14/100\r\n\r\nhello\r\n--XYZ\r\n"
        "content-range: bytes 50-52/100\r\n\r\n\r\n-\r\n--XYZ--\r\nepilogue";
    // From one byte at a time up to the whole body at once, so that each delimiter, header and
    // line end gets split at every place.
    for (std::size_t piece = 1; piece <= body.size(); ++piece) {
        std::map<std::uint64_t, std::string> parts;
        ByteRangesReader reader(
            "XYZ",
            [&](std::uint64_t at, std::string_view bytes) {
                parts[at] += bytes;  // pieces of one part come in order
                return Status::Ok();
            },
            body.size());
        for (std::size_t at = 0; at < body.size(); at += piece)
            ASSERT_EQ(reader.feed(std::string_view(body).substr(at, piece)), Status::Ok()) << piece;
        EXPECT_TRUE(reader.complete()) << piece;
        std::map<std::uint64_t, std::string> whole;
        // With pieces of two bytes "he" may come at 10 and "llo" from 12 on: 10 + 2 is 12, so they
        // join. The first part ends at 15, so the one at 50 stays separate.
        for (auto& [at, bytes] : parts) {
            // Offsets of later pieces of a part follow on; fold them back into the part.
            if (!whole.empty() && whole.rbegin()->first + whole.rbegin()->second.size() == at) {
                whole.rbegin()->second += bytes;
            } else {
                whole[at] = bytes;
            }
        }
        EXPECT_EQ(whole, (std::map<std::uint64_t, std::string>{{10, "hello"}, {50, "\r\n-"}}))
            << piece;
    }
    EXPECT_EQ(byteRangesBoundary("multipart/byteranges; boundary=\"a b\""), "a b");
    EXPECT_EQ(byteRangesBoundary("application/octet-stream"), std::nullopt);
    // The limit of 1000 is far above what is fed, so the refusal is for the part without a
    // Content-Range, not for length.
    ByteRangesReader bad("XYZ", ignore, 1000);
    EXPECT_FALSE(bad.feed("--XYZ\r\nContent-Type: x\r\n\r\nno range").ok());
}

// A server that never stalls but sends text without end is stopped at a bound, whatever
// the size of the pieces it comes in.
TEST(ByteRanges, EndlessTextIsRefusedAtItsBound) {
    const std::string part = "--XYZ\r\nContent-Range: bytes 0-4/100\r\n\r\nhello\r\n";
    // Many short lines, so that it is their sum that passes the bound and no single line is long.
    const std::string junkLines = [] {
        std::string lines;
        while (lines.size() < 200 * 1024) lines += "junk junk junk junk\r\n";
        return lines;
    }();
    const std::string headerLines = [] {
        std::string lines;
        while (lines.size() < 200 * 1024) lines += "X-Filler: 0123456789\r\n";
        return lines;
    }();
    struct Case {
        const char* name;
        std::string body;
        // The largest 64-bit value takes the limit on the whole answer out of play, leaving the
        // reader's own bounds on preamble and part head to refuse.
        std::uint64_t limit;
        std::string why;  // empty: read whole
    };
    const Case cases[] = {
        {"an ordinary answer", "pre\r\n" + part + "--XYZ--\r\n", 5 + 64 * 1024 + 1024, ""},
        {"an endless preamble", junkLines + part, ~std::uint64_t{0}, delta_text::preambleTooLong()},
        {"endless part headers", "--XYZ\r\n" + headerLines, ~std::uint64_t{0},
         delta_text::partHeadTooLong()},
        {"endless blank lines after a part", part + std::string(100 * 1024, '\n'),
         ~std::uint64_t{0}, delta_text::partHeadTooLong()},
        {"an endless epilogue", part + "--XYZ--\r\n" + junkLines,
         ByteRangesReader::answerLimit(5, 1), delta_text::longerThanAsked()},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1000}, std::size_t{16384}}) {
            ByteRangesReader reader("XYZ", ignore, c.limit);
            Status status = Status::Ok();
            // Feeding stops at the first refusal, so status keeps that error for the checks below.
            for (std::size_t at = 0; at < c.body.size() && status.ok(); at += piece)
                status = reader.feed(std::string_view(c.body).substr(at, piece));
            if (c.why.empty()) {
                // The error is read only if the expectation fails, since gtest evaluates the
                // streamed message only then.
                EXPECT_TRUE(status.ok()) << c.name << ": " << status.error().text();
                continue;
            }
            ASSERT_FALSE(status.ok()) << c.name;
            // Comparing the full text shows that the expected bound stopped the answer and not
            // another one.
            EXPECT_EQ(status.error().text(), delta_text::rangesUnreadable(c.why)) << c.name;
        }
    }
}

}  // namespace
}  // namespace launcher
