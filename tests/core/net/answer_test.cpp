// The one reading of an answer: what its status says, and what an answer to a file's
// request carries.
#include "core/net/answer.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(Answer, WhatAnAnswerToAFilesRequestCarries) {
    struct Case {
        long code;
        const char* contentRange;
        std::uint64_t continuedFrom;
        FileAnswer carries;
    };
    const Case cases[] = {
        {200, "", 0, FileAnswer::Whole},
        {200, "", 500, FileAnswer::Whole},  // the range ignored: the file from its start
        {206, "bytes 500-999/1000", 500, FileAnswer::Rest},
        {206, "bytes 0-999/1000", 500, FileAnswer::RestFromElsewhere},
        {206, "nonsense", 500, FileAnswer::RestFromElsewhere},
        {206, "bytes 0-999/1000", 0, FileAnswer::NoFile},  // no range was asked for
        {416, "bytes */1000", 1000, FileAnswer::RangeRefused},
        {416, "bytes */1000", 0, FileAnswer::NoFile},
        {404, "", 500, FileAnswer::NoFile},
        {503, "", 0, FileAnswer::NoFile},
    };
    for (const Case& c : cases) {
        ResponseHead head{.code = c.code, .contentRange = c.contentRange};
        EXPECT_EQ(readFileAnswer(head, c.continuedFrom), c.carries)
            << c.code << " " << c.contentRange << " from " << c.continuedFrom;
    }
}

// A refused signed request is signed again only after a 403, only when it was signed.
TEST(Answer, OnlyARefusedSignedRequestIsSignedAgain) {
    HttpClient client(ServerSettings{});
    for (long code : {200L, 401L, 404L, 503L}) EXPECT_FALSE(signAgainAt(client, code, true, 100));
    EXPECT_FALSE(signAgainAt(client, 403, false, 100)) << "a cache is never given a signature";
}

}  // namespace
}  // namespace launcher
