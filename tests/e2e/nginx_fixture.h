/*
 * Runs real nginx processes over TLS for tests and reads back from their access logs what was
 * sent. Each instance has a folder under dir() with its own name, and that name finds its
 * configuration, logs and pid file again. A start writes the configuration, launches nginx in the
 * foreground, records the name and polls until a request is answered, so a test may ask at once; a
 * reload polls until the new configuration's number comes back. Some paths are built from dir()
 * and others are relative, so the working directory has to be the test's folder.
 */
#pragma once

// nginx with the configuration in deploy/nginx, as an operator runs it, for the end-to-end
// tests: instances started in the test's folder, their access logs read back, and the
// launcher builds started against them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/crypto/hmac.h"
#include "support/end_to_end.h"
#include "support/server_fixture.h"
#include "support/test_bytes.h"

namespace launcher {
namespace nginx_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

using test::kPort;

// Counts regular files at any depth: each entry adds 1 or 0, so folders are walked but not
// counted. A folder that does not exist throws rather than giving 0.
inline std::size_t filesIn(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) n += entry.is_regular_file();
    return n;
}

class NginxEndToEnd : public test::EndToEndFixture {
protected:
    // The order matters: the base makes the test's folder ready, the records are exported into
    // server/content, and then nginx starts on that tree. The secret lies inside the served root
    // but beside server/client, so a test can ask for a file that is no client file.
    void SetUp() override {
        EndToEndFixture::SetUp();
        writeFile("server/secret.txt", "outside the client folder");
        exportRecords();
        startNginx("nginx", kPort, dir() / "server");
        client.emplace("localhost", kPort);
        client->set_ca_cert_path((ca() / "ca.pem").c_str());
        client->enable_server_certificate_verification(true);
    }

    // Stops by name, caches included, since startCache records its name too. An instance that a
    // test has already stopped is signalled once more, which does no harm because stopNginx
    // ignores the outcome.
    void TearDown() override {
        for (const std::string& name : started) stopNginx(name);
    }

    static fs::path ca() { return test::binaryDir() / "tests/e2e-ca"; }

    // Runs in dir(), which is what makes the relative server/... arguments resolve. `extra` is
    // appended after the fixed options; a test can call this again to write the records anew.
    void exportRecords(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{(test::binaryDir() / "launcher_server").string(),
                                      "--export",
                                      "server/content",
                                      "--client",
                                      "server/client",
                                      "--news",
                                      "server/news.json",
                                      "--version",
                                      LAUNCHER_TEST_VERSION};
        args.insert(args.end(), extra.begin(), extra.end());
        test::ChildProcess exporter(args, {}, dir());
        ASSERT_EQ(exporter.wait(30s), std::optional<int>(0)) << exporter.err();
    }

    // An nginx with deploy/nginx in dir()/name, serving `root` on `port`; `extra` goes into
    // its server block. Returns once it answers.
    void startNginx(const std::string& name, int port, const fs::path& root,
                    const std::string& extra = "") {
        const fs::path conf = dir() / name;
        fs::create_directories(conf / "launcher");
        fs::create_directories(conf / "logs");
        // Overwriting lets a test start an instance again under a name it has stopped. The logs
        // folder is kept then, and nginx appends, so the log readers see the requests of both
        // runs.
        for (const char* file :
             {"launcher.conf", "launcher.js", "launcher-http.conf", "launcher-cache.conf"})
            fs::copy_file(test::sourceDir() / "deploy/nginx" / file, conf / "launcher" / file,
                          fs::copy_options::overwrite_existing);
        // The same key is the default in signedHeaders, so headers made there match what this
        // instance is configured with.
        writeFile(conf / "signing.key", LAUNCHER_TEST_DEV_SIGNING_KEY "\n");
        writeNginxConf(name, port, root, extra);
        const std::string logs = (conf / "logs").string();
        // `-p` and `-c` keep relative includes such as launcher/launcher.conf inside this
        // instance's folder. `-e` sends messages from before the configuration is read to the same
        // error log that a failed start prints.
        instances.emplace_back(std::vector<std::string>{"/usr/sbin/nginx", "-p", conf.string(),
                                                        "-c", (conf / "nginx.conf").string(), "-e",
                                                        logs + "/error.log"});
        started.push_back(name);
        httplib::SSLClient probe("localhost", port);
        probe.set_ca_cert_path((ca() / "ca.pem").c_str());
        probe.enable_server_certificate_verification(true);
        // Any HTTP response makes the result true, a refusal such as 403 included; a refused
        // connection or a certificate that does not verify makes it false. The probe therefore
        // proves that nginx is up, and leaves requests for /api/launcher/version in the access log
        // that later checks must allow for.
        ASSERT_TRUE(test::waitFor(
            [&] { return static_cast<bool>(probe.Get("/api/launcher/version")); }, 20s))
            << readFile(conf / "logs/error.log");
    }

    // The instance's configuration written anew, and taken up by its workers.
    void reloadNginx(const std::string& name, int port, const fs::path& root,
                     const std::string& extra = "") {
        // Raises `generation`, so the expected number below has to be read after this call. Meant
        // for instances of startNginx: a cache's nginx.conf would be replaced by a server's.
        writeNginxConf(name, port, root, extra);
        const fs::path conf = dir() / name;
        test::ChildProcess reload({"/usr/sbin/nginx", "-p", conf.string(), "-c",
                                   (conf / "nginx.conf").string(), "-s", "reload"});
        ASSERT_EQ(reload.wait(10s), std::optional<int>(0)) << reload.err();
        // The signal only asks: old workers may take connections for a while. Each new
        // connection asks which configuration serves it until it is the one just written.
        const std::string expected = std::to_string(generation);
        ASSERT_TRUE(test::waitFor(
            [&] {
                // Built anew for each try, so no connection still held by an old worker can answer
                // again. If the first configuration was number 1 and this one is 2, an old worker
                // says "1" and the wait goes on.
                httplib::SSLClient probe("localhost", port);
                probe.set_ca_cert_path((ca() / "ca.pem").c_str());
                probe.enable_server_certificate_verification(true);
                auto res = probe.Get("/configuration-generation");
                return res && res->body == expected;
            },
            20s))
            << readFile(conf / "logs/error.log");
    }

    // The end-to-end launcher build in the player's folder (the last one started).
    test::ChildProcess& startLauncher() {
        // emplace destroys the process object of an earlier call first, so references returned
        // before are dead after it.
        return launcher.emplace(
            std::vector<std::string>{(test::binaryDir() / "tests/wow_launcher_e2e").string()},
            std::map<std::string, std::string>{{"DISPLAY", display.name()},
                                               {"QT_QPA_PLATFORM", "xcb"}},
            dir() / "player");
    }

    // The parameter hides the member of the same name: the process passed in is the one closed.
    // The window is found by its exact version title and closed as a user would, and a clean exit
    // with code 0 is expected.
    void closeLauncher(test::ChildProcess& launcher) {
        auto window = display.findWindow("Morvek WoW Launcher - v" LAUNCHER_TEST_VERSION, 5s);
        ASSERT_TRUE(window);
        display.closeWindow(window->id);
        EXPECT_EQ(launcher.wait(10s), std::optional<int>(0));
    }

    void writeNginxConf(const std::string& name, int port, const fs::path& root,
                        const std::string& extra) {
        const fs::path conf = dir() / name;
        const std::string logs = (conf / "logs").string();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // nginx reads it. `daemon off` keeps the master as the direct child process. When run as
        // root, workers stay root, since they would otherwise switch to an account that may not be
        // able to read the test's folder. The temporary paths are set because the built-in ones
        // may be system folders. load_module has to come before the events block. Paths are
        // written unquoted, so the test's folder must contain no spaces or semicolons. An instance
        // without an httpExtra entry gets an empty one here.
        std::ofstream(conf / "nginx.conf")
            << "daemon off;\n"
            << (geteuid() == 0 ? "user root;\n" : "") << "worker_processes 2;\n"
            << "pid " << logs << "/nginx.pid;\n"
            << "error_log " << logs << "/error.log;\n"
            << "load_module /usr/lib/nginx/modules/ngx_http_js_module.so;\n"
            << "events { worker_connections 256; }\n"
            << "http {\n"
            << "  include launcher/launcher-http.conf;\n"
            << httpExtra[name] << "  access_log " << logs << "/access.log;\n"
            << "  client_body_temp_path " << logs << "/body; proxy_temp_path " << logs
            << "/proxy;\n"
            << "  fastcgi_temp_path " << logs << "/fastcgi; uwsgi_temp_path " << logs << "/uwsgi;\n"
            << "  scgi_temp_path " << logs << "/scgi;\n"
            << "  server {\n"
            << "    listen 127.0.0.1:" << port << " ssl http2;\n"
            << "    ssl_certificate " << (ca() / "cert.pem").string() << ";\n"
            << "    ssl_certificate_key " << (ca() / "key.pem").string() << ";\n"
            << "    set $launcher_root " << root.string() << ";\n"
            << "    set $launcher_signing_key_file " << (conf / "signing.key").string() << ";\n"
            << "    include launcher/launcher.conf;\n"
            << "    location = /configuration-generation { return 200 \"" << ++generation
            << "\"; }\n"
            << extra << "  }\n"
            << "}\n";
    }

    // A caching proxy with deploy/nginx/launcher-cache.conf in dir()/name on `port`, in
    // front of the instance on `originPort`, which must take `secret` (its
    // $launcher_cache_secret). Returns once it answers.
    void startCache(const std::string& name, int port, int originPort, const std::string& secret) {
        const fs::path conf = dir() / name;
        fs::create_directories(conf / "launcher");
        fs::create_directories(conf / "logs");
        fs::create_directories(conf / "store");
        fs::copy_file(test::sourceDir() / "deploy/nginx/launcher-cache.conf",
                      conf / "launcher/launcher-cache.conf", fs::copy_options::overwrite_existing);
        const std::string logs = (conf / "logs").string();
        // The cache store and the upstream are declared here because nginx accepts them only at
        // http level, while launcher-cache.conf is included inside the server block. There is no
        // generation location, and the njs module is not loaded. The secret is written unquoted,
        // so it has to be a single plain word.
        std::ofstream(conf / "nginx.conf")
            << "daemon off;\n"
            << (geteuid() == 0 ? "user root;\n" : "") << "worker_processes 2;\n"
            << "pid " << logs << "/nginx.pid;\n"
            << "error_log " << logs << "/error.log;\n"
            << "events { worker_connections 256; }\n"
            << "http {\n"
            << "  access_log " << logs << "/access.log;\n"
            << "  proxy_temp_path " << logs << "/proxy; client_body_temp_path " << logs
            << "/body;\n"
            << "  fastcgi_temp_path " << logs << "/fastcgi; uwsgi_temp_path " << logs << "/uwsgi;\n"
            << "  scgi_temp_path " << logs << "/scgi;\n"
            << "  proxy_cache_path " << (conf / "store").string()
            << " levels=1:2 keys_zone=launcher:8m max_size=2g inactive=1d use_temp_path=off;\n"
            << "  upstream launcher_cache_origin { server 127.0.0.1:" << originPort
            << "; keepalive 8; }\n"
            << "  server {\n"
            << "    listen 127.0.0.1:" << port << " ssl http2;\n"
            << "    ssl_certificate " << (ca() / "cert.pem").string() << ";\n"
            << "    ssl_certificate_key " << (ca() / "key.pem").string() << ";\n"
            << "    set $launcher_cache_origin_host localhost;\n"
            << "    set $launcher_cache_secret " << secret << ";\n"
            << "    proxy_ssl_trusted_certificate " << (ca() / "ca.pem").string() << ";\n"
            << "    include launcher/launcher-cache.conf;\n"
            << "  }\n"
            << "}\n";
        instances.emplace_back(std::vector<std::string>{"/usr/sbin/nginx", "-p", conf.string(),
                                                        "-c", (conf / "nginx.conf").string(), "-e",
                                                        logs + "/error.log"});
        started.push_back(name);
        httplib::SSLClient probe("localhost", port);
        probe.set_ca_cert_path((ca() / "ca.pem").c_str());
        probe.enable_server_certificate_verification(true);
        // As in startNginx, any status counts as an answer, so an error page for "/" is enough.
        ASSERT_TRUE(test::waitFor([&] { return static_cast<bool>(probe.Get("/")); }, 20s))
            << readFile(conf / "logs/error.log");
    }

    // A fast stop, as of a machine that goes away: open transfers are cut.
    void stopNginx(const std::string& name) {
        // nginx finds the process to signal through the pid file named in this configuration, so
        // the folder has to be as the start left it.
        const fs::path conf = dir() / name;
        test::ChildProcess stop({"/usr/sbin/nginx", "-p", conf.string(), "-c",
                                 (conf / "nginx.conf").string(), "-s", "stop"});
        stop.wait(10s);
    }

    // The download requests in an instance's access log, each as (key, status, bytes sent).
    struct Sent {
        std::string key;
        int status = 0;
        std::uint64_t bytes = 0;
    };
    std::vector<Sent> downloadsIn(const std::string& name,
                                  const std::string& path = "/api/launcher/download") {
        return requestsIn(name, path + "?file=");
    }
    // The requests for files by digest ("key": the digest).
    std::vector<Sent> filesByDigestIn(const std::string& name) {
        return requestsIn(name, "/api/launcher/files/");
    }
    // The requests whose target holds `marker`, each as (what follows it, status, bytes).
    std::vector<Sent> requestsIn(const std::string& name, const std::string& marker) {
        // "GET /api/launcher/download?file=Data/patch.MPQ HTTP/2.0" 206 61234 ...
        std::istringstream log(readFile(name + "/logs/access.log"));
        std::vector<Sent> sent;
        for (std::string line; std::getline(log, line);) {
            // The operator's check asks too: only the players' requests count.
            if (line.find("\"launcher_server/") != std::string::npos) continue;
            // For the line above with the marker "/api/launcher/download?file=", the key is the
            // text up to the next space, "Data/patch.MPQ". The first quote followed by a space
            // ends the request, and 206 and 61234 are read from there. The key stays as logged,
            // with percent escapes and further parameters.
            std::size_t at = line.find(marker);
            std::size_t request = line.find("\" ");
            if (at == std::string::npos || request == std::string::npos) continue;
            at += marker.size();
            Sent one{.key = line.substr(at, line.find(' ', at) - at)};
            std::istringstream after(line.substr(request + 2));
            // The default log format gives body bytes without headers, and for a transfer cut
            // short, what had been sent by then.
            after >> one.status >> one.bytes;
            sent.push_back(one);
        }
        return sent;
    }

    // The signature is made over the timestamp text alone. A positive age lies in the past: with
    // the clock at 1000000, an age of 600 signs "999400"; a negative age gives a time in the
    // future.
    httplib::Headers signedHeaders(std::int64_t age = 0,
                                   const std::string& key = LAUNCHER_TEST_DEV_SIGNING_KEY) {
        std::string ts = std::to_string(std::time(nullptr) - age);
        return {{"X-Timestamp", ts}, {"X-Signature", hmacSha256Hex(key, ts)}};
    }

    // -1 stands for no HTTP response at all, which no real status can be mistaken for. The key
    // goes into the URL as given, so a test has to escape it where needed.
    int statusOf(const std::string& key, const httplib::Headers& headers) {
        auto res = client->Get(("/api/launcher/download?file=" + key).c_str(), headers);
        return res ? res->status : -1;
    }

    std::vector<std::string> started;
    // A list, because its elements never move as more instances are added.
    std::list<test::ChildProcess> instances;
    std::optional<test::ChildProcess> launcher;
    int generation = 0;  // of the configurations written, to know when one serves
    // What an instance's http {} block holds besides (a cache's store and origin).
    std::map<std::string, std::string> httpExtra;
    // Filled by this class's SetUp. A subclass that calls EndToEndFixture::SetUp directly leaves
    // it empty, and must not use statusOf then.
    std::optional<httplib::SSLClient> client;
};

}  // namespace nginx_test
}  // namespace launcher
