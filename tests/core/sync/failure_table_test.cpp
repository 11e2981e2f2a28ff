// Every failure an origin can give, at each stage a sync meets it, decided one way: the
// attempt waits for a cause that passes, moves to the other origin, or gives the file up
// with the player's text. A patch stays a patch through all of it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include "core/delta/block_index.h"
#include "core/failure/failure.h"
#include "core/net/answer.h"
#include "core/net/endpoints.h"
#include "core/net/protocol.h"
#include "core/sync/entry_attempt.h"
#include "core/sync/sync_entries.h"
#include "core/sync/sync_schedule.h"
#include "core/texts/status_line.h"
#include "platform/one_shot_event.h"
#include "support/launcher_server.h"
#include "support/recording_view.h"
#include "support/schedule_failure.h"
#include "support/server_fixture.h"
#include "support/test_bytes.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

enum class Stage { Index, Ranges, Download };
enum class Kind {
    Whole,       // as asked
    Status,      // an answer with this status
    Cut,         // the answer breaks off after its head
    Silent,      // the request is taken and never answered
    Trickle,     // a few bytes a second
    Longer,      // the file longer than listed (another version)
    OtherIndex,  // an index of a file of another size
};
struct Answer {
    Kind kind = Kind::Whole;
    int status = 200;
    std::optional<int> retryAfter = std::nullopt;
};

constexpr std::size_t kSize = std::size_t{2} * 1024 * 1024;  // 4 KiB blocks

// One origin holding the new version of big.MPQ and its block index, answering each stage
// as its row says.
class ServedOrigin {
public:
    ServedOrigin(const std::string& fresh, const std::string& index, const std::string& otherIndex)
        : fresh_(fresh), index_(index), otherIndex_(otherIndex) {
        server.http().Get(
            kDownloadPath, [this](const httplib::Request& req, httplib::Response& res) {
                bool ranges = req.has_header("Range") && !req.get_header_value("Range").empty() &&
                              req.get_header_value("Range").find(',') != std::string::npos;
                answer(answerAt(ranges ? Stage::Ranges : Stage::Download), fresh_, req, res);
            });
        server.http().Get(R"(/api/launcher/blocks/.*)",
                          [this](const httplib::Request& req, httplib::Response& res) {
                              answer(answerAt(Stage::Index), index_, req, res);
                          });
        server.start();
    }
    ~ServedOrigin() { released_.set(); }

    void set(Stage stage, Answer a) {
        std::lock_guard lock(mutex_);
        answers_[stage] = a;
    }
    std::size_t asked() const { return server.requests().size(); }

    test::TestServer server;

private:
    Answer answerAt(Stage stage) {
        std::lock_guard lock(mutex_);
        return answers_[stage];
    }

    void answer(const Answer& a, const std::string& body, const httplib::Request& req,
                httplib::Response& res) {
        // httplib slices an answer to the ranges asked after the handler: only a whole one.
        if (a.kind != Kind::Whole) const_cast<httplib::Request&>(req).ranges.clear();
        switch (a.kind) {
            case Kind::Whole:
                res.set_content(body, "application/octet-stream");  // httplib serves a Range
                return;
            case Kind::Status:
                res.status = a.status;
                if (a.retryAfter) res.set_header("Retry-After", std::to_string(*a.retryAfter));
                res.set_content("trouble", "text/plain");
                return;
            case Kind::Cut:
                res.set_content_provider(
                    body.size(), "application/octet-stream",
                    [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                return;
            case Kind::Silent:
                released_.waitUntil(std::chrono::steady_clock::now() + 30s);
                res.status = 503;
                return;
            case Kind::Trickle:
                res.set_content_provider(
                    body.size(), "application/octet-stream",
                    [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (released_.waitUntil(std::chrono::steady_clock::now() + 200ms))
                            return false;
                        return sink.write(body.data() + offset, 2);
                    });
                return;
            case Kind::Longer:
                res.set_content(body + "and more", "application/octet-stream");
                return;
            case Kind::OtherIndex:
                res.set_content(otherIndex_, "application/octet-stream");
                return;
        }
    }

    const std::string fresh_, index_, otherIndex_;
    std::mutex mutex_;
    std::map<Stage, Answer> answers_;  // guarded by mutex_
    OneShotEvent released_;
};

std::string indexOf(const std::string& bytes) {
    test::writeFile("index-source", bytes);
    Result<File> file = File::openRead("index-source");
    Result<BlockIndex> index = makeBlockIndex(file.value());
    return encodeBlockIndex(index.value());
}

class FailureTable : public ::testing::Test, public test::TempDirFixture {
protected:
    FailureTable() {
        fresh = test::noise(kSize, 5);
        old = fresh;
        for (std::size_t at = 10000; at < kSize; at += 150000) old[at] ^= 1;  // 14 blocks
        index = indexOf(fresh);
        otherIndex = indexOf(fresh + "x");
        task.key = "big.MPQ";
        task.fullPath = "WoWClient/big.MPQ";
        task.target = "WoWClient/big.MPQ";
        task.inside = true;
        task.digest = test::sha256Hex(fresh);
        task.size = kSize;
        task.blocks = std::string(kBlocksPath) + task.digest;
    }

    // One attempt at big.MPQ, the player holding the old version; the outcome, and the
    // bytes received, added to `received`.
    EntryOutcome attempt(SyncRun& run) {
        return attemptEntry(task, run, [](const EntryOutcome&) {});
    }

    std::string fresh, old, index, otherIndex;
    SyncTask task;
};

struct Row {
    const char* name;
    Stage stage;
    Answer answer;
    bool mirror;  // the trouble is at a mirror beside a whole server, not at the server alone
    enum Decided { Waits, Moves, GivenUp, WholeFile } decided;
    std::string text = "";  // given up: the status line
};

const Row kRows[] = {
    // The block index.
    {"index 404 alone", Stage::Index, {Kind::Status, 404}, false, Row::WholeFile},
    {"index 404 at the mirror", Stage::Index, {Kind::Status, 404}, true, Row::Moves},
    {"index 403 at the mirror", Stage::Index, {Kind::Status, 403}, true, Row::Moves},
    {"index 503 alone", Stage::Index, {Kind::Status, 503}, false, Row::Waits},
    {"index 500 alone", Stage::Index, {Kind::Status, 500}, false, Row::Waits},
    {"index 429 alone", Stage::Index, {Kind::Status, 429, 7}, false, Row::Waits},
    {"index 503 at the mirror", Stage::Index, {Kind::Status, 503}, true, Row::Moves},
    {"index for another size alone", Stage::Index, {Kind::OtherIndex}, false, Row::WholeFile},
    {"index for another size at the mirror", Stage::Index, {Kind::OtherIndex}, true, Row::Moves},
    {"index unanswered at the mirror", Stage::Index, {Kind::Silent}, true, Row::Moves},
    {"index cut alone", Stage::Index, {Kind::Cut}, false, Row::Waits},
    // The ranges of the changed blocks.
    {"ranges 503 alone", Stage::Ranges, {Kind::Status, 503}, false, Row::Waits},
    {"ranges 408 alone", Stage::Ranges, {Kind::Status, 408}, false, Row::Waits},
    {"ranges 503 at the mirror", Stage::Ranges, {Kind::Status, 503}, true, Row::Moves},
    {"ranges cut at the mirror", Stage::Ranges, {Kind::Cut}, true, Row::Moves},
    {"ranges unanswered at the mirror", Stage::Ranges, {Kind::Silent}, true, Row::Moves},
    {"ranges 404 at the mirror", Stage::Ranges, {Kind::Status, 404}, true, Row::Moves},
    // The whole file (no old version at the player).
    {"download 404 alone",
     Stage::Download,
     {Kind::Status, 404},
     false,
     Row::GivenUp,
     "файла big.MPQ нет на сервере"},
    {"download 403 alone",
     Stage::Download,
     {Kind::Status, 403},
     false,
     Row::GivenUp,
     "сервер отклоняет запрос файла big.MPQ"},
    {"download 400 alone",
     Stage::Download,
     {Kind::Status, 400},
     false,
     Row::GivenUp,
     "сервер не отдаёт файл big.MPQ: 400 Bad Request"},
    {"download 408 alone", Stage::Download, {Kind::Status, 408}, false, Row::Waits},
    {"download 429 alone", Stage::Download, {Kind::Status, 429}, false, Row::Waits},
    {"download 500 alone", Stage::Download, {Kind::Status, 500}, false, Row::Waits},
    {"download 503 alone", Stage::Download, {Kind::Status, 503, 3}, false, Row::Waits},
    {"download cut alone", Stage::Download, {Kind::Cut}, false, Row::Waits},
    {"download unanswered alone", Stage::Download, {Kind::Silent}, false, Row::Waits},
    {"download longer alone",
     Stage::Download,
     {Kind::Longer},
     false,
     Row::GivenUp,
     "ответ сервера на файл big.MPQ больше, чем принимает лаунчер"},
    {"download 404 at the mirror", Stage::Download, {Kind::Status, 404}, true, Row::Moves},
    {"download 403 at the mirror", Stage::Download, {Kind::Status, 403}, true, Row::Moves},
    {"download 429 at the mirror", Stage::Download, {Kind::Status, 429}, true, Row::Moves},
    {"download 500 at the mirror", Stage::Download, {Kind::Status, 500}, true, Row::Moves},
    {"download cut at the mirror", Stage::Download, {Kind::Cut}, true, Row::Moves},
    {"download unanswered at the mirror", Stage::Download, {Kind::Silent}, true, Row::Moves},
    {"download trickle at the mirror", Stage::Download, {Kind::Trickle}, true, Row::Moves},
    {"download longer at the mirror", Stage::Download, {Kind::Longer}, true, Row::Moves},
};

TEST_F(FailureTable, EachAnswerAtEachStageIsDecidedOneWay) {
    // The patch's cost with nothing in the way.
    std::int64_t patchBytes = 0;
    {
        ServedOrigin server(fresh, index, otherIndex);
        test::writeFile("WoWClient/big.MPQ", old);
        HttpClient client(server.server.settings());
        test::RecordingView view;
        ByteCounter downloaded{0};
        SyncRun run(client, view, downloaded, {.install = ClientInstall::besideLauncher()});
        ASSERT_EQ(attempt(run).kind, EntryOutcome::InLine);
        patchBytes = downloaded.load();
        ASSERT_LT(patchBytes, static_cast<std::int64_t>(kSize / 10));
    }
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Said as it begins: a row that never ends is named in what ctest keeps.
        std::cerr << "row: " << row.name << std::endl;
        std::filesystem::remove_all("WoWClient");
        // The player holds the old version unless the row is about the whole file.
        if (row.stage != Stage::Download) test::writeFile("WoWClient/big.MPQ", old);
        ServedOrigin server(fresh, index, otherIndex);
        ServedOrigin mirror(fresh, index, otherIndex);
        ServedOrigin& troubled = row.mirror ? mirror : server;
        troubled.set(row.stage, row.answer);
        // A silent origin is what the stall limit is for; elsewhere a pause is no stall.
        HttpClient client(server.server.settings(
            row.answer.kind == Kind::Silent ? test::kTestedStall : test::kUntestedStall));
        test::RecordingView view;
        ByteCounter downloaded{0};
        std::vector<std::string> mirrors;
        if (row.mirror) mirrors.push_back(mirror.server.baseUrl());
        SyncRun run(client, view, downloaded,
                    {.install = ClientInstall::besideLauncher(),
                     .sources = {.mirrors = mirrors},
                     .firstTurn = row.mirror ? 1u : 0u});
        // The server is known to be fast: a mirror far slower is left for it.
        run.origins.served(Origin(client.settings().baseUrl), 10'000'000);
        testing::internal::CaptureStdout();
        EntryOutcome out = attempt(run);
        std::string log = testing::internal::GetCapturedStdout();
        const std::int64_t asPatch =
            static_cast<std::int64_t>(1.2 * static_cast<double>(patchBytes));
        const std::int64_t whole = static_cast<std::int64_t>(kSize) + 20000;

        switch (row.decided) {
            case Row::Moves:
                ASSERT_EQ(out.kind, EntryOutcome::InLine) << log;
                EXPECT_TRUE(test::readFile("WoWClient/big.MPQ") == fresh);
                EXPECT_GT(server.asked(), 0u) << "the server took it over";
                EXPECT_LE(downloaded.load(), row.stage == Stage::Download ? whole : asPatch) << log;
                break;
            case Row::WholeFile:
                ASSERT_EQ(out.kind, EntryOutcome::InLine) << log;
                EXPECT_TRUE(test::readFile("WoWClient/big.MPQ") == fresh);
                EXPECT_NE(log.find("Обновление big.MPQ по частям не удалось: "), std::string::npos)
                    << "said once: " << log;
                break;
            case Row::Waits: {
                ASSERT_EQ(out.kind, EntryOutcome::Failed) << log;
                Decision d = decide(*out.error);
                EXPECT_TRUE(d.passes) << out.error->text();
                if (row.answer.retryAfter) {
                    EXPECT_EQ(answerDetailOf(*out.error).retryAfter,
                              std::chrono::seconds(*row.answer.retryAfter));
                }
                // The cause passes: the next attempt ends it, and a patch stays a patch.
                troubled.set(row.stage, Answer{});
                ASSERT_EQ(attempt(run).kind, EntryOutcome::InLine);
                EXPECT_TRUE(test::readFile("WoWClient/big.MPQ") == fresh);
                if (row.stage != Stage::Download) {
                    EXPECT_LE(downloaded.load(), asPatch);
                }
                break;
            }
            case Row::GivenUp: {
                ASSERT_EQ(out.kind, EntryOutcome::Failed) << log;
                Decision d = decide(*out.error);
                EXPECT_FALSE(d.passes) << out.error->text();
                EXPECT_EQ(status_line::givenUp(d.cause, task.key, task.fullPath,
                                               answerDetailOf(*out.error).status, false),
                          row.text);
                break;
            }
        }
    }
}

// A mirror that takes connections and never answers (not even TLS): the first downloads
// that meet it wait for an answer only as long as the settings say, then it rests and the
// others go to the server at once.
TEST(DeadMirror, CostsOneWaitNotOneAFile) {
    test::TempDirFixture dir;
    std::map<std::string, std::string> files;
    for (int i = 0; i < 20; ++i)
        files["f" + std::to_string(i) + ".txt"] = "small " + std::to_string(i);
    test::TestServer server;
    server.http().Get(kDownloadPath, [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(files.at(req.get_param_value("file")), "text/plain");
    });
    server.start();
    test::SilentListener dead;
    FileList list{.Files = FileMap{}};
    for (const auto& [key, body] : files) (*list.Files)[key] = test::sha256Hex(body);
    // The mirror rests longer than the test runs: a loaded machine that takes longer than
    // a short rest would see it tried again, rightly, and count a second wait.
    ServerSettings settings = server.settings();
    settings.retry = Backoff{.first = std::chrono::minutes(1), .longest = std::chrono::minutes(1)};
    // The wait for an answer applies to the server too, where the mirror could take a file
    // over: long enough for a loaded machine's server to answer (at 400 ms, six of these
    // tests side by side under TSan saw the server rest first, and the dead mirror then
    // paused every download for the minute).
    settings.answerWithin = std::chrono::seconds(2);
    HttpClient client(settings);
    test::RecordingView view;
    ByteCounter downloaded{0};
    SyncRun run(client, view, downloaded,
                {.install = ClientInstall::besideLauncher(),
                 .sources = {.mirrors = {dead.baseUrl()}},
                 .firstTurn = 1});
    testing::internal::CaptureStdout();
    EXPECT_TRUE(syncEntries(tasksFor(list, ClientInstall::besideLauncher()), run));
    std::string log = testing::internal::GetCapturedStdout();
    for (const auto& [key, body] : files) EXPECT_EQ(test::readFile("WoWClient/" + key), body);
    // The rest holds only where the server answered within the wait. One that did not
    // (a loaded machine, under TSan) rightly handed its file to the mirror, whose refusal,
    // with the server resting, paused every download: right, and no cost of the mirror.
    if (log.find(" с " + server.baseUrl() + ": ") != std::string::npos)
        GTEST_SKIP() << "the server answered later than the wait: " << log;
    // Moves away from the dead mirror.
    const std::string fromDead =
        " с " + dead.baseUrl() + ": ошибка выполнения запроса: нет ответа за 2 с";
    std::size_t moved = 0;
    for (std::size_t at = 0; (at = log.find(fromDead, at)) != std::string::npos; ++at) ++moved;
    EXPECT_GE(moved, 1u) << log;
    EXPECT_LE(moved, static_cast<std::size_t>(kMaxFilesInWork))
        << "only those under way when it first failed: " << log;
    EXPECT_GE(server.requestCount(kDownloadPath), files.size());
    std::lock_guard lock(view.mutex);
    const std::string said = "зеркало localhost:" + std::to_string(dead.port()) +
                             " не отвечает, файлы идут с других серверов";
    EXPECT_NE(std::find(view.statuses.begin(), view.statuses.end(), said), view.statuses.end())
        << "the player is told which origin rests";
}

// A wait the server asks for (Retry-After) is honoured as far as the backoff's ceiling.
TEST(FailureSchedule, RetryAfterIsHonouredUpToTheLongestPause) {
    SyncSchedule::Clock::time_point now{};
    struct Case {
        std::optional<int> asked;
        std::chrono::milliseconds atLeast, atMost;
    };
    const Case cases[] = {
        {std::nullopt, 1600ms, 2400ms},  // the backoff's own first pause
        {7, 7000ms, 7000ms},
        {3600, 60000ms, 60000ms},
    };
    for (const Case& c : cases) {
        SyncSchedule s(
            1, Backoff{}, [] { return 0.5; }, [&] { return now; });
        ASSERT_EQ(s.tryNext(), std::optional<std::size_t>(0));
        Error busy(ErrorCode::ServerBusy, "503");
        if (c.asked) {
            auto asked = std::make_shared<AnswerDetail>();
            asked->retryAfter = std::chrono::seconds(*c.asked);
            busy.withDetail(std::move(asked));
        }
        test::failAttempt(s, 0, busy);
        SyncSchedule::Snapshot snap = s.snapshot();
        ASSERT_TRUE(snap.pausedUntil);
        EXPECT_GE(*snap.pausedUntil - now, c.atLeast);
        EXPECT_LE(*snap.pausedUntil - now, c.atMost);
        EXPECT_EQ(snap.pauseCause, Cause::ServerFailing);
    }
}

// The records: an overloaded server's answer is a failure that passes, never a record;
// any other status with a readable body is the record.
class RecordAnswers : public test::LauncherServerFixture {};

TEST_F(RecordAnswers, FailingStatusesPassAndOthersAreRead) {
    struct Case {
        int status;
        std::optional<int> retryAfter;
        bool passes;
    };
    const Case cases[] = {{503, 9, true},  {500, {}, true},  {429, 2, true},
                          {408, {}, true}, {404, {}, false}, {200, {}, false}};
    std::mutex m;
    Case current{};
    server.http().Get(kVersionPath, [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m);
        res.status = current.status;
        if (current.retryAfter) res.set_header("Retry-After", std::to_string(*current.retryAfter));
        res.set_content(R"({"version":"1.0.1"})", "application/json");
    });
    startServer();
    for (const Case& c : cases) {
        {
            std::lock_guard lock(m);
            current = c;
        }
        Result<LauncherVersion> got = getLauncherVersion(*client);
        EXPECT_EQ(!got.ok(), c.passes) << c.status;
        if (!got.ok()) {
            EXPECT_TRUE(decide(got.error()).passes) << c.status;
            EXPECT_EQ(decide(got.error()).cause, Cause::ServerFailing) << c.status;
            if (c.retryAfter) {
                EXPECT_EQ(answerDetailOf(got.error()).retryAfter,
                          std::chrono::seconds(*c.retryAfter));
            }
        }
    }
}

// The player's pause is a row of the table like any failure: no failure of the file,
// nothing logged, taken up again once the player goes on; nothing else is the player's own.
TEST(FailureDecision, ThePlayersPauseIsTheirOwnAndNoFailure) {
    Decision paused = decide(Error(ErrorCode::Paused, "paused"));
    EXPECT_TRUE(paused.playersOwn);
    EXPECT_EQ(paused.cause, Cause::Paused);
    EXPECT_FALSE(paused.stopsEveryDownload);
    for (ErrorCode code : {ErrorCode::Network, ErrorCode::Busy, ErrorCode::DigestMismatch,
                           ErrorCode::AccessDenied, ErrorCode::Other})
        EXPECT_FALSE(decide(Error(code, "x")).playersOwn) << static_cast<int>(code);
}

// The rows the start and the self-update read beside the sync's: no server reached at all
// (only no connection, not a stall), and bytes that are not the named ones (either time).
TEST(FailureDecision, NoServerReachedAndOtherBytesAreRowsToo) {
    EXPECT_TRUE(decide(Error(ErrorCode::Network, "x")).reachedNoServer);
    for (ErrorCode code : {ErrorCode::Stalled, ErrorCode::ServerError, ErrorCode::DigestMismatch})
        EXPECT_FALSE(decide(Error(code, "x")).reachedNoServer) << static_cast<int>(code);
    const Error mismatch(ErrorCode::DigestMismatch, "x");
    EXPECT_TRUE(decide(mismatch).otherBytes);
    EXPECT_TRUE(decide(mismatch, true).otherBytes);
    EXPECT_FALSE(decide(Error(ErrorCode::TooLarge, "x")).otherBytes);
}

}  // namespace
}  // namespace launcher
