// The server's time, learnt from the Date of its answers, signs the requests of a player
// whose clock is off.
#include "core/net/server_clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "core/crypto/hmac.h"
#include "core/download/signed_download.h"
#include "support/server_fixture.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

class Clocks : public ::testing::Test {
protected:
    ServerClock make() {
        return ServerClock([this] { return system; }, [this] { return steady; });
    }
    std::int64_t system = 1'800'000'000;  // 2027
    std::chrono::steady_clock::time_point steady{};
};

TEST_F(Clocks, ThePlayersOwnTimeUnlessTheServerSaysOtherwise) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> serverSkew;  // none: no answer had a Date
        std::int64_t signs;                      // the skew of the signing time
        bool logged;
    };
    const Case cases[] = {
        {"no Date: as before", std::nullopt, 0, false},
        {"a second off: the player's", 1, 0, false},
        {"within the tolerance", ServerClock::kTolerance, 0, false},
        {"10 minutes fast", -600, -600, true},
        {"a day slow", 86400, 86400, true},
    };
    for (const Case& c : cases) {
        ServerClock clock = make();
        if (c.serverSkew) {
            EXPECT_EQ(clock.learn(system + *c.serverSkew), c.logged) << c.name;
        }
        EXPECT_EQ(clock.signingTime(), system + c.signs) << c.name;
        if (c.serverSkew) {
            EXPECT_FALSE(clock.learn(system + *c.serverSkew)) << "logged once";
        }
    }
}

TEST_F(Clocks, TheOffsetRunsOnTheMonotonicClock) {
    ServerClock clock = make();
    clock.learn(system + 86400);
    steady += 30s;
    system += 30;
    EXPECT_EQ(clock.signingTime(), system + 86400);
    // The player sets the clock right meanwhile: the server's time goes on unchanged.
    system += 86400 + 5;
    steady += 5s;
    EXPECT_EQ(clock.signingTime(), system);
    EXPECT_EQ(clock.offset(), std::optional<std::int64_t>(0));
}

TEST(HttpDate, ReadsAndWritesTheFormServersSend) {
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"),
              std::optional<std::int64_t>(784111777));
    EXPECT_EQ(formatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    EXPECT_EQ(parseHttpDate(formatHttpDate(1'800'000'123)),
              std::optional<std::int64_t>(1'800'000'123));
    EXPECT_EQ(parseHttpDate("yesterday-ish"), std::nullopt);
    EXPECT_EQ(parseHttpDate(""), std::nullopt);
}

// A server whose clock is a day ahead of the player's: it accepts signatures within
// 300 s of its own time, and says its time in every answer (or not). Or one whose Date lies
// by a day while its check keeps the true time, as the player's clock does.
class SkewedServer : public test::ServerFixture {
protected:
    void serve(bool sendDate, bool dateLies = false) {
        server.http().Get("/f", [=](const httplib::Request& req, httplib::Response& res) {
            std::int64_t trueNow = std::time(nullptr);
            std::int64_t serverNow = dateLies ? trueNow : trueNow + 86400;
            if (sendDate) res.set_header("Date", formatHttpDate(trueNow + 86400));
            std::string ts = req.get_header_value("X-Timestamp");
            bool fresh = !ts.empty() && std::llabs(std::stoll(ts) - serverNow) <= 300;
            if (!fresh ||
                req.get_header_value("X-Signature") != hmacSha256Hex(test::kTestSigningKey, ts)) {
                res.status = 403;
                res.set_content("invalid or expired signature", "text/plain");
                return;
            }
            res.set_content("the file", "application/octet-stream");
        });
        startServer();
    }
};

TEST_F(SkewedServer, ARefusedSignatureIsSignedAgainWithTheServersTime) {
    serve(true);
    ASSERT_EQ(downloadAndInstall(*client, server.baseUrl() + "/f", "x.bin"), Status::Ok());
    EXPECT_EQ(test::readFile("x.bin"), "the file");
    EXPECT_EQ(server.requestCount("/f"), 2u) << "refused once, then signed with its time";
    // Learnt for good: the next request is right the first time.
    ASSERT_EQ(downloadAndInstall(*client, server.baseUrl() + "/f", "y.bin"), Status::Ok());
    EXPECT_EQ(server.requestCount("/f"), 3u);
}

TEST_F(SkewedServer, ALyingDateDoesNotLockOutAPlayerWithATrueClock) {
    serve(true, true);
    // The first answer teaches the launcher a clock a day ahead; the download signed with
    // it is refused, and signed again with the player's own it is taken.
    for (const char* name : {"x.bin", "y.bin", "z.bin"})
        ASSERT_EQ(downloadAndInstall(*client, server.baseUrl() + "/f", name), Status::Ok());
    EXPECT_EQ(test::readFile("z.bin"), "the file");
    EXPECT_LE(server.requestCount("/f"), 5u) << "at most one refusal a file";
}

TEST_F(Clocks, ADateOutsideAnySaneRangeIsIgnored) {
    for (std::int64_t date : {std::int64_t{-2208988800} /* 1900 */, std::int64_t{-1} /* 1969 */,
                              std::int64_t{0}, std::int64_t{3093527980800} /* year 99999 */,
                              std::int64_t{1'700'000'000} /* before this launcher */}) {
        ServerClock clock = make();
        EXPECT_FALSE(clock.learn(date)) << date;
        EXPECT_EQ(clock.signingTime(), system) << date;
        EXPECT_EQ(clock.offset(), std::nullopt) << date;
    }
}

TEST_F(Clocks, AfterARefusalTheOtherClockIsTriedOnce) {
    ServerClock clock = make();
    EXPECT_EQ(clock.otherTime(system), std::nullopt) << "nothing learnt: no other clock";
    clock.learn(system + 86400);
    EXPECT_EQ(clock.otherTime(system + 86400), std::optional<std::int64_t>(system))
        << "signed with the server's: the player's";
    EXPECT_EQ(clock.otherTime(system), std::optional<std::int64_t>(system + 86400))
        << "signed with the player's: the server's";
    ServerClock agreeing = make();
    agreeing.learn(system + 2);
    EXPECT_EQ(agreeing.otherTime(system), std::nullopt) << "within the tolerance: one clock";
}

TEST_F(SkewedServer, WithoutADateTheRefusalStands) {
    serve(false);
    Status err = downloadAndInstall(*client, server.baseUrl() + "/f", "x.bin");
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.error().code(), ErrorCode::Refused);
    EXPECT_EQ(server.requestCount("/f"), 1u) << "nothing to correct: no second try";
}

}  // namespace
}  // namespace launcher
