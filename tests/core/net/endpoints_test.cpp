/*
 * Runs the endpoint functions and HttpClient against a local TLS server and checks the values,
 * error kinds and requests that result. A test registers its handlers on server.http(), then calls
 * startServer(), and only then uses the fixture's client or builds one from server.settings().
 * Handlers run on the server's threads, so state they share with a test needs a lock. The
 * DownloadUrl tests at the end need no server: they check how addresses are encoded as plain
 * strings.
 */
#include "core/net/endpoints.h"
#include "core/net/http_client.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#ifndef _WIN32
#include "support/connect_proxy.h"
#endif
#include "support/server_fixture.h"

namespace launcher {
namespace {

using test::ServerFixture;

class Endpoints : public ServerFixture {};

TEST_F(Endpoints, StatusCodeIsNotLookedAt) {
    server.http().Get(kVersionPath, [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(R"({"version":"1.0.2","url":"https://h/l.exe"})", "application/json");
    });
    startServer();
    // The handler sends a complete record under a 404 and it is still accepted: for this request
    // the body alone decides.
    EXPECT_EQ(getLauncherVersion(*client).value(), (LauncherVersion{"1.0.2", "https://h/l.exe"}));
}

TEST_F(Endpoints, FileListFromServer) {
    server.http().Get(kClientFilesPath, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"files":{"Data/a.mpq":"abc"}})", "application/json");
    });
    startServer();
    EXPECT_EQ(getFileList(*client).value().Files, (FileMap{{"Data/a.mpq", "abc"}}));
}

TEST_F(Endpoints, UnreachableServerGivesEmptyValuesSilently) {
    ServerSettings settings;
    // Nothing answers at this port, so the connection itself fails, which must come back as
    // Network and not as a bad answer.
    settings.baseUrl = "https://127.0.0.1:" + std::to_string(test::closedPort());
    HttpClient offline(settings);
    testing::internal::CaptureStdout();
    Result<LauncherVersion> version = getLauncherVersion(offline);
    Result<FileList> files = getFileList(offline);
    ASSERT_FALSE(version.ok());
    ASSERT_FALSE(files.ok());
    EXPECT_EQ(version.error().code(), ErrorCode::Network);
    EXPECT_EQ(files.error().code(), ErrorCode::Network);
    // Both calls stay silent; the failure is carried by the Result alone.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Endpoints, UntrustedCertificateGivesNoAnswer) {
    server.http().Get(kVersionPath, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version":"1.0.1"})", "application/json");
    });
    startServer();
    ServerSettings systemRootsOnly = server.settings();
    // The test server's certificate is accepted through this extra root. Without it the same
    // address must fail in the TLS handshake.
    systemRootsOnly.extraCaPem.clear();
    HttpClient strict(systemRootsOnly);
    ASSERT_FALSE(getLauncherVersion(strict).ok());
    EXPECT_EQ(getLauncherVersion(strict).error().code(), ErrorCode::Network);
    // The usual client still gets its answer from the same server, so the failures above come from
    // the certificate and not from a server that is down.
    EXPECT_EQ(getLauncherVersion(*client).value().Version, "1.0.1");
}

TEST_F(Endpoints, GzipIsOfferedAndDecoded) {
    server.http().Get(kVersionPath, [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        // The content type says nothing of JSON or gzip: decoding has to follow from
        // Content-Encoding.
        res.set_content(test::gzipBytes(R"({"version":"zipped"})"), "application/octet-stream");
    });
    startServer();
    EXPECT_EQ(getLauncherVersion(*client).value().Version, "zipped");
    auto requests = server.requests();
    // Guards the index below and shows that one call made one request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].headers.find("Accept-Encoding")->second.find("gzip"), std::string::npos);
    EXPECT_EQ(requests[0].headers.count("Cookie"), 0u);
}

TEST_F(Endpoints, RedirectChainsEndAtTenRequests) {
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    server.http().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        int n = std::stoi(req.matches[1]);
        if (n == 0) {
            res.set_content("end", "text/plain");
        } else {
            res.set_redirect("/hop/" + std::to_string(n - 1));
        }
    });
    startServer();
    // /hop/9 passes through 9, 8, ... 0: nine redirects and the answer. Starting at 10 adds one
    // more redirect, and the whole request then fails instead of returning the last redirect as
    // its answer.
    Result<Response> nine = client->get(server.baseUrl() + "/hop/9");  // ten requests
    ASSERT_TRUE(nine.ok()) << nine.error().text();
    EXPECT_EQ(nine.value().body, "end");
    Result<Response> ten = client->get(server.baseUrl() + "/hop/10");  // eleven
    EXPECT_FALSE(ten.ok());
}

TEST_F(Endpoints, SharedClientServesThreadsAtOnceAndKeepsConnections) {
    std::mutex portsMutex;
    std::set<int> ports;
    server.http().Get(R"(/echo/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(portsMutex);
            // Connections open at the same time from one address have different client ports, so
            // the size of this set tells how many connections were used.
            ports.insert(req.remote_port);
        }
        res.set_content(req.matches[1], "text/plain");
    });
    startServer();
    constexpr int kThreads = 6, kRequests = 25;
    std::atomic<int> wrong{0};
    {
        // The inner scope ends by joining the jthreads, so the counter and the ports are read
        // below only when no request is running.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kRequests; ++i) {
                    // Unique over all threads while kRequests stays below 1000: request 7 of
                    // thread 3 asks for 3007. An answer handed to the wrong thread therefore shows
                    // as a different body.
                    std::string id = std::to_string(t * 1000 + i);
                    Result<Response> r = client->get(server.baseUrl() + "/echo/" + id);
                    if (!r.ok() || r.value().body != id) ++wrong;
                }
            });
        }
    }
    EXPECT_EQ(wrong, 0);
    // Connections are kept and reused: far fewer than one per request.
    EXPECT_LE(ports.size(), static_cast<std::size_t>(kThreads));
}

#ifndef _WIN32  // POSIX only
TEST_F(Endpoints, ProxyComesFromTheEnvironment) {
    server.http().Get(kVersionPath, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version":"via"})", "application/json");
    });
    startServer();
    test::ConnectProxy proxy;
    // The proxy is asked for a tunnel to this host and port; the path stays inside TLS and is not
    // part of what it records.
    const std::string target = "localhost:" + std::to_string(server.port());
    struct Case {
        std::vector<std::pair<const char*, std::string>> env;
        bool proxied;
    };
    const Case cases[] = {
        {{{"HTTPS_PROXY", proxy.url()}}, true},
        {{{"https_proxy", proxy.url()}}, true},
        {{{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "localhost"}}, false},
        {{{"https_proxy", proxy.url()}, {"no_proxy", "*"}}, false},
        {{}, false},
    };
    // Proxy settings of the machine running the test would otherwise leak into the cases, above
    // all the last, which expects a direct connection.
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY",
                             "no_proxy", "ALL_PROXY", "all_proxy"}) {
        unsetenv(name);
    }
    for (const Case& c : cases) {
        for (const auto& [name, value] : c.env) setenv(name, value.c_str(), 1);
        // The proxy's list grows over all cases, so a case is judged by whether it added to the
        // list.
        std::size_t before = proxy.targets().size();
        HttpClient fresh(server.settings());  // a new client: no kept connection
        EXPECT_EQ(getLauncherVersion(fresh).value().Version, "via");
        std::vector<std::string> targets = proxy.targets();
        EXPECT_EQ(targets.size() > before, c.proxied)
            << (c.env.empty() ? "(none)" : c.env[0].first);
        // The failed EXPECT above does not stop the test, and back() on an empty list is
        // undefined.
        if (c.proxied && targets.size() > before) {
            EXPECT_EQ(targets.back(), target);
        }
        for (const auto& [name, value] : c.env) unsetenv(name);
    }
}
#endif

// Every byte of a key but the unreserved ones and "/" is percent-encoded: the server
// decodes once and gets the key whole; no key can cut the query or add to it.
TEST(DownloadUrl, KeysArePercentEncodedSoTheyArriveWhole) {
    struct Case {
        std::string key, expectedTail;
    };
    // "%" itself must be encoded: "d%41" is sent as "d%2541" and decodes once to "d%41", whereas
    // sent as it is it would arrive as "dA". Letters beyond ASCII are encoded by UTF-8 byte, so
    // "ф" becomes the two escapes "%D1%84".
    const Case cases[] = {
        {"Data/patch-3.MPQ", "Data/patch-3.MPQ"},
        {"a+b&c=d%41#x?y", "a%2Bb%26c%3Dd%2541%23x%3Fy"},
        {"amp&x.lua", "amp%26x.lua"},
        {"pct%x.lua", "pct%25x.lua"},
        {"a~b_c-d.e", "a~b_c-d.e"},
        {"with space.txt", "with%20space.txt"},
        {"tab\there", "tab%09here"},
        {"Интерфейс/ф.lua", "%D0%98%D0%BD%D1%82%D0%B5%D1%80%D1%84%D0%B5%D0%B9%D1%81/%D1%84.lua"},
        {std::string("nl\nx\x7f", 5), "nl%0Ax%7F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(downloadUrl("https://h", c.key),
                  "https://h/api/launcher/download?file=" + c.expectedTail);
    }
}

// A whole address keeps what it says (its query and its "%"), and only bytes no address may
// carry as they are (controls, space, beyond ASCII) are encoded.
TEST(DownloadUrl, AWholeAddressEncodesOnlyWhatItCannotCarry) {
    // "%41" stays as it is, since this text is already an address: encoding its "%" again would
    // give "%2541" and ask for something else.
    EXPECT_EQ(encodeUrlBytes("https://h/news/a b.png?x=1&y=%41"),
              "https://h/news/a%20b.png?x=1&y=%41");
    EXPECT_EQ(encodeUrlBytes("https://h/новости/\x01.png"),
              "https://h/%D0%BD%D0%BE%D0%B2%D0%BE%D1%81%D1%82%D0%B8/%01.png");
}

}  // namespace
}  // namespace launcher
