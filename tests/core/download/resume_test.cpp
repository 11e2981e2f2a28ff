// A download cut short is continued where it stopped, whatever the server does with the
// Range it is asked for, and the whole must still have the listed digest.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <thread>

#include "core/download/signed_download.h"
#include "support/error_printer.h"
#include "support/launcher_server.h"
#include "support/server_fixture.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

// The letters run a, h, o, v, c and repeat only after 26 bytes, as 7 and 26 share no factor. Bytes
// joined at a wrong offset therefore change the content, unless the shift is a multiple of 26.
std::string bodyOf(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i * 7 % 26);
    return body;
}

// Each test puts some state at partial(), runs a download of /f, and then checks the installed
// file, what is left of the partial file and what was asked of the server.
class Resume : public test::ServerFixture {
protected:
    // How the server answers a request for /f that asks for a Range.
    enum class RangeAnswer { Served, Ignored, Refused, Misplaced };

    // Without a Range header each kind of answer sends the whole body. Served and Ignored share
    // one branch: the test makes the difference by calling ignoreRangeRequests() on the server.
    // The handler reads the fixture's body, so the fixture must outlive the server.
    void serve(test::TestServer& on, RangeAnswer answer) {
        on.http().Get("/f", [this, answer](const httplib::Request& req, httplib::Response& res) {
            bool ranged = req.has_header("Range");
            if (!ranged || answer == RangeAnswer::Served || answer == RangeAnswer::Ignored) {
                res.set_content(body, "application/octet-stream");  // httplib serves the range
            } else if (answer == RangeAnswer::Refused) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
            } else {
                // As sent: httplib would cut this body to the asked range itself.
                const_cast<httplib::Request&>(req).ranges.clear();
                // The answer claims bytes 0-9 whatever was asked, so a client that trusted the 206
                // alone would append the file's start to its part.
                res.status = 206;
                res.set_header("Content-Range", "bytes 0-9/" + std::to_string(body.size()));
                res.set_content(body.substr(0, 10), "application/octet-stream");
            }
        });
    }

    Status download(ByteCounter* counter = nullptr) {
        return downloadFrom(server, *client, counter);
    }

    // Takes server and client as arguments so that a test can run one server per case. No
    // expectedSize is passed, so the file's length can be learned only from the server's answers.
    Status downloadFrom(const test::TestServer& from, const HttpClient& http,
                        ByteCounter* counter = nullptr) {
        return downloadAndInstall(
            http, from.baseUrl() + "/f", "Data/big.bin",
            {.expectedDigest = digest, .counter = counter, .partialFile = partial()});
    }

    // The name depends on the destination and the digest, so a test must use the same two to plant
    // a file where the download looks for it.
    fs::path partial() const { return *partialFilePath("Data/big.bin", digest); }

    // Must stay declared before digest: members are initialised in the order of declaration, and
    // digest is computed from body.
    const std::string body = bodyOf(3 * 1024 * 1024 + 17);
    const std::string digest = test::sha256Hex(body);
};

TEST_F(Resume, APartialFileIsContinuedWhateverTheServerDoesWithTheRange) {
    struct Case {
        RangeAnswer answer;
        const char* label;
        std::int64_t counted;  // bytes that arrived
        std::size_t requests;
    };
    // 3145745 / 2 rounds down to 1572872, so a served range brings the other 1572873 bytes.
    const std::size_t half = body.size() / 2;
    // In the misplaced case the ten wrong bytes are not counted. The second request has to come
    // without a Range, as this handler would answer another one with the same ten bytes.
    const Case cases[] = {
        {RangeAnswer::Served, "206 from where the part ends", std::int64_t(body.size() - half), 1},
        {RangeAnswer::Ignored, "200: the part starts again", std::int64_t(body.size()), 1},
        {RangeAnswer::Misplaced, "206 of another range: again", std::int64_t(body.size()), 2},
    };
    for (const Case& c : cases) {
        // A new server for each case gets its own handler for /f and an empty request log, so
        // requests[0] below is this case's first request.
        test::TestServer answering;
        if (c.answer == RangeAnswer::Ignored) answering.ignoreRangeRequests();
        serve(answering, c.answer);
        answering.start();
        HttpClient http(answering.settings());
        writeFile(partial(), body.substr(0, half));
        ByteCounter counted{0};
        ASSERT_EQ(downloadFrom(answering, http, &counted), Status::Ok()) << c.label;
        EXPECT_EQ(readFile("Data/big.bin"), body) << c.label;
        EXPECT_EQ(counted, c.counted) << c.label << ": only bytes that arrive are counted";
        EXPECT_FALSE(fs::exists(partial())) << c.label;
        auto requests = answering.requests();
        ASSERT_EQ(requests.size(), c.requests) << c.label;
        // An assertion and not an expectation, because the next line dereferences what find()
        // returns.
        ASSERT_EQ(requests[0].headers.count("Range"), 1u) << c.label;
        EXPECT_EQ(requests[0].headers.find("Range")->second, "bytes=" + std::to_string(half) + "-");
        // The next case must again start without an installed file.
        fs::remove("Data/big.bin");
    }
}

// A 416 says the partial file reaches the file's end: it is taken for whole only when it
// has the file's length. A 416 to a shorter one (another version, a refusal that looked at
// the range first) fails this origin and keeps the partial file, never starting it again.
TEST_F(Resume, A416MeansWholeOnlyForAPartialFileOfTheWholeLength) {
    // Atomic because the server's thread reads it while the test changes it between cases.
    std::atomic<bool> statesLength{true};
    server.http().Get("/f", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 416;
        if (statesLength) res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
    });
    startServer();
    const std::size_t half = body.size() / 2;
    struct Case {
        const char* label;
        std::string held;
        std::optional<std::uint64_t> listedSize;
        bool installed;
    };
    // Only a held length equal to a known one counts as whole. In the last case the bytes are
    // complete, but neither the list nor the 416 gives a length to confirm it, so the download
    // fails.
    const Case cases[] = {
        {"whole, by the length the 416 states", body, std::nullopt, true},
        {"half, by the length the 416 states", body.substr(0, half), std::nullopt, false},
        {"half of the listed size", body.substr(0, half), body.size(), false},
        {"whole, but the 416 states no length", body, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Failed cases leave their partial file behind and the installed one leaves big.bin, so
        // both go before the next case.
        fs::remove_all("Data");
        writeFile(partial(), c.held);
        // The label itself selects the server's answer: only a case with "no length" in its label
        // gets a 416 without Content-Range. Rewording a label can change what is tested.
        statesLength = std::string_view(c.label).find("no length") == std::string_view::npos;
        std::size_t before = server.requests().size();
        ByteCounter counted{0};
        Status got = downloadAndInstall(*client, server.baseUrl() + "/f", "Data/big.bin",
                                        {.expectedDigest = digest,
                                         .counter = &counted,
                                         .partialFile = partial(),
                                         .expectedSize = c.listedSize});
        EXPECT_EQ(counted, 0) << "nothing is fetched again from byte 0";
        // A second request would mean that the download had started over after the 416.
        EXPECT_LE(server.requests().size(), before + 1);
        if (c.installed) {
            ASSERT_EQ(got, Status::Ok());
            EXPECT_EQ(readFile("Data/big.bin"), body);
            continue;
        }
        ASSERT_FALSE(got.ok());
        EXPECT_FALSE(fs::exists("Data/big.bin"));
        // The failure is reported as the server's status and not as a digest mismatch, which would
        // go with a discarded part.
        EXPECT_EQ(got.error().code(), ErrorCode::HttpStatus) << got.error().text();
        EXPECT_EQ(readFile(partial()), c.held) << "kept for the next origin";
    }
}

TEST_F(Resume, ACutDownloadKeepsItsPartAndTheNextOneContinuesIt) {
    std::atomic<bool> cut{true};
    server.http().Get("/f", [this, &cut](const httplib::Request&, httplib::Response& res) {
        // The full length is announced up front, so a provider that stops early leaves the client
        // with a body shorter than promised.
        res.set_content_provider(
            body.size(), "application/octet-stream",
            [this, &cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (cut && offset >= 1024 * 1024) return false;  // the line drops
                // Slices of at most 64 KiB put the cut at exactly 1 MiB, after 16 of them, when
                // the request starts at byte 0.
                std::size_t n = std::min<std::size_t>(length, 65536);
                return sink.write(body.data() + offset, n);
            });
    });
    startServer();
    Status first = download();
    ASSERT_FALSE(first.ok());
    EXPECT_TRUE(first.error().text().starts_with("ошибка выполнения запроса: "))
        << first.error().text();
    EXPECT_FALSE(fs::exists("Data/big.bin"));
    ASSERT_TRUE(fs::exists(partial()));
    // Taken before the second download, which removes the partial file. With 1048576 bytes kept,
    // 2097169 are left to count.
    std::uintmax_t kept = fs::file_size(partial());
    EXPECT_GE(kept, 1024u * 1024u);

    cut = false;
    ByteCounter counted{0};
    ASSERT_EQ(download(&counted), Status::Ok());
    EXPECT_EQ(readFile("Data/big.bin"), body);
    EXPECT_EQ(counted, static_cast<std::int64_t>(body.size() - kept));
    EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(Resume, APartThatDoesNotMakeTheListedFileIsDiscarded) {
    serve(server, RangeAnswer::Served);
    startServer();
    // The server continues from byte 1000, so the joined file has the right length and only its
    // digest shows that the start is wrong.
    writeFile(partial(), std::string(1000, 'X'));  // not the start of the body
    Status err = download();
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.error().code(), ErrorCode::DigestMismatch);
    EXPECT_FALSE(fs::exists(partial())) << "the next start fetches it whole";
    EXPECT_FALSE(fs::exists("Data/big.bin"));
    // With the bad part gone this request carries no Range. Had it been kept, each further try
    // would fail in the same way.
    EXPECT_EQ(download(), Status::Ok());
    EXPECT_EQ(readFile("Data/big.bin"), body);
}

// Whatever someone planted at the partial file's name is removed as a name, never written
// through, and the file is fetched whole into a fresh work file in the same download.
TEST_F(Resume, APlantedPartialFileNeverLeadsAWriteElsewhere) {
    serve(server, RangeAnswer::Served);
    startServer();
    // Absolute because a symlink's relative target is resolved from the link's own folder, here
    // Data, and not from the working directory.
    const std::string outside = fs::absolute("outside.bin").string();
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> plant;
        std::optional<std::string> outsideAfter;  // what the file outside must still hold
    };
    const std::string small = "the player's own file";
    // A hundred bytes longer than the body, so a size read through the link would pass for a part
    // beyond the file's end.
    const std::string bigger = std::string(body.size() + 100, 'Z');
    const Case cases[] = {
#ifndef _WIN32  // links need a privilege on Windows; FIFOs are POSIX
        {"a link to a file outside",
         [&](const fs::path& p) {
             writeFile(outside, small);
             fs::create_symlink(outside, p);
         },
         small},
        {"a dangling link", [&](const fs::path& p) { fs::create_symlink(outside, p); },
         std::nullopt},
        {"a link to a bigger file",
         [&](const fs::path& p) {
             writeFile(outside, bigger);
             fs::create_symlink(outside, p);
         },
         bigger},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         std::nullopt},
#endif
        {"a hard link to a file outside",
         [&](const fs::path& p) {
             // The target must exist before it can get a second name. A hard link looks like any
             // regular file, so the file type alone doesn't reveal it, and writing to it would
             // change the player's file.
             writeFile(outside, small);
             fs::create_hard_link(outside, p);
         },
         small},
        {"a folder",
         [](const fs::path& p) {
             // The folder is not empty, so removing it takes a recursive delete.
             fs::create_directories(p / "inside");
             writeFile(p / "inside" / "f", "x");
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        fs::remove_all("Data");
        fs::remove(outside);
        // The plants need their parent folder, which was removed above along with the last case's
        // results.
        fs::create_directories("Data");
        c.plant(partial());
        ByteCounter counted{0};
        ASSERT_EQ(download(&counted), Status::Ok()) << c.label;
        EXPECT_EQ(readFile("Data/big.bin"), body) << c.label;
        // symlink_status looks at the name itself. Following it would accept an installed link to
        // a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("Data/big.bin"))) << c.label;
        EXPECT_EQ(counted, static_cast<std::int64_t>(body.size())) << c.label << ": fetched whole";
        // Here too the name itself is checked, since exists() on a path follows links and would
        // report a dangling one as absent.
        EXPECT_FALSE(fs::exists(fs::symlink_status(partial()))) << c.label;
        if (c.outsideAfter) {
            EXPECT_EQ(readFile(outside), *c.outsideAfter) << c.label;
        } else {
            EXPECT_FALSE(fs::exists(outside)) << c.label << ": nothing created outside";
        }
        auto requests = server.requests();
        // The server is shared by all cases, so back() is the latest request. No Range in it means
        // that the planted file's length was not used to resume.
        EXPECT_EQ(requests.back().headers.count("Range"), 0u) << c.label;
    }
}

// The last try died between the last byte and the install: the part is the whole file.
TEST_F(Resume, APartialFileThatIsAlreadyWholeIsInstalled) {
    // A request with a Range gets a 416 and one without gets the whole body, so the number of
    // requests shows which way was taken.
    serve(server, RangeAnswer::Refused);
    startServer();
    struct Case {
        const char* label;
        std::optional<std::uint64_t> listedSize;
        std::string part;
        std::size_t requests;
    };
    // A longer part with a listed size is dropped before asking, which leaves one plain request.
    // Without a listed size the 416 first states 3145745 against the 3145749 held, and a second
    // request fetches the file.
    const Case cases[] = {
        {"size listed: no request", body.size(), body, 0},
        {"size listed, a longer part: fetched again", body.size(), body + "junk", 1},
        {"no size listed: the refused range tells", std::nullopt, body, 1},
        {"no size listed, a longer part: fetched again", std::nullopt, body + "junk", 2},
    };
    for (const Case& c : cases) {
        // The log grows over the cases, so each one counts only what it added.
        std::size_t before = server.requests().size();
        writeFile(partial(), c.part);
        ByteCounter counted{0};
        Status result = downloadAndInstall(*client, server.baseUrl() + "/f", "Data/big.bin",
                                           {.expectedDigest = digest,
                                            .counter = &counted,
                                            .partialFile = partial(),
                                            .expectedSize = c.listedSize});
        ASSERT_EQ(result, Status::Ok()) << c.label;
        EXPECT_EQ(readFile("Data/big.bin"), body) << c.label;
        EXPECT_FALSE(fs::exists(partial())) << c.label;
        EXPECT_EQ(server.requests().size() - before, c.requests) << c.label;
        fs::remove("Data/big.bin");
    }
}

TEST_F(Resume, TwoLaunchersNeverWriteTheSamePartialFile) {
    server.http().Get("/f", [this](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(300ms);  // both are in flight at once
        res.set_content(body, "application/octet-stream");
    });
    startServer();
    // Both found no file there; the second finds the first's partial file locked.
    const DownloadOptions options{
        .expectedDigest = digest, .partialFile = partial(), .destSeen = FileInfo{}};
    // Each thread writes its own variable, and both are read only after the block ends, where the
    // jthread's destructor joins.
    Status a, b;
    {
        std::jthread first([&] {
            a = downloadAndInstall(*client, server.baseUrl() + "/f", "Data/big.bin", options);
        });
        // Gives the first download time to lock the partial file while its answer is held back for
        // 300 ms. Starting both together would leave open which one gets the lock.
        std::this_thread::sleep_for(100ms);
        b = downloadAndInstall(*client, server.baseUrl() + "/f", "Data/big.bin", options);
    }
    EXPECT_EQ(a, Status::Ok());
    EXPECT_EQ(b, Status::Ok());
    EXPECT_EQ(readFile("Data/big.bin"), body);
    EXPECT_EQ(server.requests().size(), 1u) << "the second waits for the first's file";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator("Data"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"big.bin"}) << "no work file left";
}

TEST_F(Resume, APartialFileHeldByAStalledLauncherIsLeftAlone) {
    serve(server, RangeAnswer::Served);
    startServer(test::kTestedStall);  // how long a held work file is waited for
    // The partial file is opened before any download has run, so its folder has to be made here.
    fs::create_directories("Data");
    // The handle stays open to the end of the test, and the lock with it, so the download meets a
    // held file for as long as it waits.
    Result<File> held = File::openOrCreateSoleName(partial());
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(held.value().tryLock());
    ASSERT_EQ(held.value().writeAll("stuck"), Status::Ok());
    ASSERT_EQ(download(), Status::Ok()) << "fetched into a private work file";
    EXPECT_EQ(readFile("Data/big.bin"), body);
    EXPECT_EQ(readFile(partial()), "stuck") << "the other launcher's file untouched";
}

}  // namespace
}  // namespace launcher
