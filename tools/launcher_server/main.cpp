// The reference server for the launcher's protocol: version record, client file list,
// news, static files (pictures, launcher builds) and signed downloads, over HTTPS.
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "client_index.h"
#include "core/crypto/sha256.h"
#include "core/net/protocol.h"
#include "core/net/server_clock.h"
#include "dev_certs.h"
#include "operator_root.h"
#include "platform/file.h"
#include "platform/mutex.h"
#include "published_records.h"
#include "release_description.h"
#include "request_auth.h"
#include "server_options.h"
#include "setup_check.h"

using namespace launcher;
using namespace launcher::server;

namespace {

// Request threads and the reload thread both call this; text and newline go out in one fprintf
// call, so lines from different threads do not mix.
void logLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Streams one file from disk: Content-Length set, Range served by httplib, memory flat.
void serveFile(const std::filesystem::path& path, httplib::Response& res) {
    // On failure file_size gives a huge value and sets `ec`, so `size` may be used only after the
    // check below. A file deleted since it was indexed ends there as a 404.
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    // The provider below runs after this function has returned and is stored in a copyable
    // std::function. An ifstream cannot be copied, so the lambda shares ownership of it, and the
    // file closes when the last copy goes.
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (ec || !*file) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    res.set_content_provider(
        size, "application/octet-stream",
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // httplib calls again with the new offset and what remains until the answer is
            // complete: a 1 MiB answer takes four calls of 256 KiB.
            static constexpr std::size_t kPiece = std::size_t{256} * 1024;
            std::vector<char> buffer(std::min(length, kPiece));
            // Each call seeks, as a Range answer may begin anywhere and a further range starts
            // elsewhere in the file.
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            std::streamsize n = file->gcount();
            // If the file has shrunk since its size was taken, a read in the end yields nothing,
            // and false breaks off the transfer instead of looping for bytes that will not come.
            return n > 0 && sink.write(buffer.data(), static_cast<std::size_t>(n));
        });
}

// Ranges "a-b" each, every one after the one before.
bool ascendingApart(const httplib::Ranges& ranges) {
    // Starting at -1 lets the first range begin at byte 0. "0-9,20-29" passes; "0-9,9-20" fails,
    // because 9 is not past the previous end 9.
    long long end = -1;
    for (const auto& [first, last] : ranges) {
        // httplib gives an open bound as -1, so among several ranges one like "500-" or "-500"
        // fails here too and the request gets the whole file.
        if (first < 0 || last < first || first <= end) return false;
        end = last;
    }
    return true;
}

// The records as last published (at start and on SIGHUP): replaced whole, so that a
// launcher never reads a release and a list of two different moments.
class Published {
public:
    void set(PublishedRecords records) {
        MutexLock lock(mutex_);
        records_ = std::make_shared<const PublishedRecords>(std::move(records));
    }
    std::shared_ptr<const PublishedRecords> get() const {
        MutexLock lock(mutex_);
        return records_;
    }

private:
    mutable Mutex mutex_;
    std::shared_ptr<const PublishedRecords> records_ GUARDED_BY(mutex_);
};

// What the options publish, release `number`: the description they make, with the
// build's digest where its bytes are here (a build elsewhere is offered without one, which
// only launchers that check nothing take).
Result<PublishedRecords> publishedFrom(const ServerOptions& o, const ClientIndex& index,
                                       const ClientIndex* next, std::uint64_t number) {
    ReleaseDescription base;
    base.version = builtLauncherVersion();
    ReleaseDescription description = applyOptions(base, o);
    if (Result<ReleaseDescription> d = withBuildDigest(description, o.staticDir); d.ok())
        description = d.value();
    Publication p{.client = *index.current(),
                  .description = description,
                  .number = number,
                  .news = newsRecord(o.newsFile),
                  .now = std::time(nullptr)};
    if (next != nullptr) p.next = *next->current();
    if (!o.releaseKeyFile.empty()) {
        Result<std::string> key = readSmallFile(o.releaseKeyFile);
        if (!key.ok()) return Error::wrap("--release-key", key.error());
        p.releaseKeyPem = key.value();
    }
    return publish(p);
}

// A record with its entity tag: asked again with If-None-Match, an unchanged one costs a
// 304 and no body.
void serveRecord(const std::string& body, const httplib::Request& req, httplib::Response& res) {
    const std::string tag = "\"" + digestOfBytes(body).substr(0, 32) + "\"";
    res.set_header("ETag", tag);
    res.set_header("Cache-Control", "no-cache");
    if (req.get_header_value("If-None-Match") == tag) {
        res.status = 304;
        return;
    }
    res.set_content(body, "application/json");
}

bool signedRequestValid(const ServerOptions& o, const httplib::Request& req) {
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const std::string timestamp = req.get_header_value(kTimestampHeader);
    const std::string signature = req.get_header_value(kSignatureHeader);
    return signatureValid(o.signingKey, timestamp, signature, now) ||
           (!o.previousSigningKey.empty() &&
            signatureValid(o.previousSigningKey, timestamp, signature, now));
}

// A refused request is refused whole: a Range it carries must not turn the answer into a
// 416, which launchers would read as a partial file already whole.
void refuse(const httplib::Request& req, httplib::Response& res, int status, const char* why) {
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = status;
    res.set_content(why, "text/plain");
}

// A signed download of a file of `index`: 403 for a signature out of its window, 400 for
// a key that leaves the folder, 404 for one not listed.
void serveSignedDownload(const ServerOptions& o, const ClientIndex& index,
                         const httplib::Request& req, httplib::Response& res) {
    if (!signedRequestValid(o, req)) return refuse(req, res, 403, "invalid or expired signature");
    std::optional<std::string> sent = fileKey(req.target);
    std::string key = sent.value_or("");
    if (!keyStaysInside(key)) return refuse(req, res, 400, "bad file key");
    std::optional<std::filesystem::path> path = index.fileFor(key);
    if (!path) return refuse(req, res, 404, "no such file");
    serveFile(*path, res);
}

// A file by its digest, from whichever version holds it: the same bytes at the same
// address for every release, so a cache may keep it for ever.
void serveFileByDigest(const ServerOptions& o, const ClientIndex& index, const ClientIndex* next,
                       const httplib::Request& req, httplib::Response& res) {
    if (!signedRequestValid(o, req)) return refuse(req, res, 403, "invalid or expired signature");
    std::optional<std::filesystem::path> path = index.fileWithDigest(req.matches[1]);
    if (!path && next != nullptr) path = next->fileWithDigest(req.matches[1]);
    if (!path) return refuse(req, res, 404, "no such file");
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    serveFile(*path, res);
}

// `next`: the announced next client version, or none.
void routes(httplib::Server& http, const ServerOptions& o, ClientIndex& index, ClientIndex* next,
            const Published& published) {
    http.Get(kReleasePath, [&published](const httplib::Request& req, httplib::Response& res) {
        serveRecord(published.get()->release, req, res);
    });
    http.Get(kVersionPath, [&published](const httplib::Request&, httplib::Response& res) {
        res.set_content(published.get()->version, "application/json");
    });
    http.Get(kClientFilesPath, [&published](const httplib::Request&, httplib::Response& res) {
        res.set_content(published.get()->clientFiles, "application/json");
    });
    http.Get(kNewsPath, [&o](const httplib::Request&, httplib::Response& res) {
        res.set_content(newsRecord(o.newsFile), "application/json");
    });
    http.Get(kDownloadPath, [&o, &index](const httplib::Request& req, httplib::Response& res) {
        serveSignedDownload(o, index, req, res);
    });
    http.Get(std::string(kFilesPath) + "([0-9a-f]{64})",
             [&o, &index, next](const httplib::Request& req, httplib::Response& res) {
                 serveFileByDigest(o, index, next, req, res);
             });
    http.Get(kNextClientFilesPath,
             [&published](const httplib::Request& req, httplib::Response& res) {
                 std::shared_ptr<const PublishedRecords> records = published.get();
                 if (!records->nextClientFiles) {
                     res.status = 404;
                     res.set_content("no next client version announced", "text/plain");
                     return;
                 }
                 serveRecord(*records->nextClientFiles, req, res);
             });
    http.Get(kNextDownloadPath, [&o, next](const httplib::Request& req, httplib::Response& res) {
        if (next == nullptr) return refuse(req, res, 404, "no next client version announced");
        serveSignedDownload(o, *next, req, res);
    });
    http.Get(std::string(kBlocksPath) + "([0-9a-f]{64})",
             [&index, next](const httplib::Request& req, httplib::Response& res) {
                 std::shared_ptr<const std::string> blocks = index.blocksFor(req.matches[1]);
                 if (!blocks && next != nullptr) blocks = next->blocksFor(req.matches[1]);
                 if (!blocks) {
                     res.status = 404;
                     res.set_content("no such index", "text/plain");
                     return;
                 }
                 res.set_header("Cache-Control", "public, max-age=31536000, immutable");
                 res.set_content(*blocks, "application/octet-stream");
             });
    // Several ranges are served as parts when they ascend without overlapping; any other
    // request for several gets the whole file once, as from nginx: overlapping ranges
    // would let a small request ask for an answer many times the file's size.
    http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // Launchers set their signing clock by it, as by nginx's.
        res.set_header("Date", formatHttpDate(std::time(nullptr)));
        // httplib slices the answer to the ranges it parsed, after the handlers.
        if (req.ranges.size() > 1 && !ascendingApart(req.ranges))
            const_cast<httplib::Request&>(req).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    if (!o.staticDir.empty()) http.set_mount_point("/", o.staticDir.string());
    http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        logLine(req.method + " " + req.path + " " + std::to_string(res.status));
    });
}

// SIGHUP recomputes the file list, the records and the release, numbered one higher (a
// new build may have been put in place); the other threads never see the signal.
void reloadOnHangUp(const ServerOptions& o, ClientIndex& index, ClientIndex* next,
                    Published& published, std::uint64_t number) {
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &hup, nullptr);
    std::thread([hup, &o, &index, next, &published, number]() mutable {
        for (int sig = 0; sigwait(&hup, &sig) == 0;) {
            for (const std::string& problem : index.reload()) logLine("left out: " + problem);
            if (next != nullptr) {
                for (const std::string& problem : next->reload())
                    logLine("left out of the next version: " + problem);
            }
            Result<PublishedRecords> records = publishedFrom(o, index, next, number + 1);
            if (records.ok()) {
                published.set(records.value());
                ++number;
            }
            logLine("reloaded the client file list: " + std::to_string(index.current()->size()) +
                    " files" +
                    (records.ok() ? ", release " + std::to_string(number)
                                  : "; records kept: " + records.error().text()));
        }
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    std::optional<ServerOptions> options = parseOptions(argc, argv, error);
    if (!options) {
        std::cerr << "launcher_server: " << error << "\n" << kUsage;
        return 2;
    }
    const ServerOptions& o = *options;
    if (o.help) {
        std::cout << kUsage;
        return 0;
    }
    if (!o.checkRoot.empty()) return checkSetup(o, std::cout) == 0 ? 0 : 1;
    auto finish = [](const Status& done) {
        if (done.ok()) return 0;
        std::cerr << "launcher_server: " << done.error().text() << "\n";
        return 1;
    };
    if (!o.prepareRoot.empty()) return finish(prepareRelease(o, std::cout));
    if (!o.switchRoot.empty()) return finish(switchRelease(o.switchRoot, std::cout));
    if (!o.signDir.empty()) return finish(signRelease(o, std::cout));
    if (!o.exportDir.empty()) {
        if (int failed = finish(exportRecords(o)); failed != 0) return failed;
        std::cout << "exported to " << o.exportDir.string() << std::endl;
        return 0;
    }
    ReleaseDescription offered;
    offered.version = builtLauncherVersion();
    AnnouncementReview review = reviewAnnouncement(applyOptions(offered, o), o.staticDir, false);
    for (const std::string& e : review.errors) std::cerr << "launcher_server: " << e << "\n";
    for (const std::string& w : review.warnings)
        std::cerr << "launcher_server: warning: " << w << "\n";
    if (!review.errors.empty()) return 1;

    std::unique_ptr<httplib::SSLServer> http;
    if (!o.devDir.empty()) {
        std::optional<DevCertificates> certs = devCertificatesIn(o.devDir, error);
        if (!certs) {
            std::cerr << "launcher_server: " << error << "\n";
            return 1;
        }
        std::cout << "dev CA: " << std::filesystem::absolute(o.devDir / "ca.pem").string()
                  << std::endl;
        if (o.makeCertsOnly) return 0;
        http = std::make_unique<httplib::SSLServer>(certs->cert, certs->key);
    } else {
        http = std::make_unique<httplib::SSLServer>(o.certFile.c_str(), o.keyFile.c_str());
    }
    if (!http->is_valid()) {
        std::cerr << "launcher_server: cannot use the certificate or key\n";
        return 1;
    }

    ClientIndex index(o.clientDir);
    std::unique_ptr<ClientIndex> next;
    if (!o.nextClientDir.empty()) next = std::make_unique<ClientIndex>(o.nextClientDir);
    std::vector<std::string> problems = index.problems();
    if (next) problems.insert(problems.end(), next->problems().begin(), next->problems().end());
    if (!problems.empty()) {
        for (const std::string& problem : problems)
            std::cerr << "launcher_server: client file no launcher could fetch: " << problem
                      << "\n";
        return 1;
    }
    const std::uint64_t number = o.releaseNumber.value_or(1);
    Published published;
    if (Result<PublishedRecords> records = publishedFrom(o, index, next.get(), number);
        records.ok()) {
        published.set(records.value());
    } else {
        std::cerr << "launcher_server: " << records.error().text() << "\n";
        return 1;
    }
    logLine("client folder " + o.clientDir.string() + ": " +
            std::to_string(index.current()->size()) + " files, release " + std::to_string(number));
    if (next)
        logLine("next client version announced from " + o.nextClientDir.string() + ": " +
                std::to_string(next->current()->size()) + " files");
    reloadOnHangUp(o, index, next.get(), published, number);
    http->set_keep_alive_max_count(100000);
    http->set_socket_options([](socket_t sock) {
        int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    });
    routes(*http, o, index, next.get(), published);
    if (!http->bind_to_port(o.bind, o.port)) {
        std::cerr << "launcher_server: cannot listen on " << o.bind << ":" << o.port << "\n";
        return 1;
    }
    std::cout << "listening on https://" << o.bind << ":" << o.port << std::endl;
    http->listen_after_bind();
    return 0;
}
