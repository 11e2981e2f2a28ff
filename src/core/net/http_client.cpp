#include "core/net/http_client.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/net/body_pipe.h"
#include "core/net/percent_encoding.h"
#include "core/net/server_clock.h"
#include "core/net/transfer.h"
#include "core/net/transfer_loop.h"
#include "core/texts/log_line.h"
#include "platform/output.h"

namespace launcher {

namespace {

constexpr long kMaxRedirects = 9;  // ten requests in one chain
constexpr long kBufferSize = 32768;
// Bytes of one body that may wait between the loop and the thread that writes them.
constexpr std::size_t kPipeLimit = std::size_t{1024} * 1024;

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensureCurlGlobal() {
    static CurlGlobal once;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};

std::vector<std::unique_ptr<X509, X509Deleter>> parsePem(const std::string& pem) {
    std::vector<std::unique_ptr<X509, X509Deleter>> certs;
    if (pem.empty()) return certs;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certs.emplace_back(cert);
    }
    ERR_clear_error();
    return certs;
}

// True when `folder` holds certificates under OpenSSL's hashed names ("5ad8a5d6.0"),
// which a lookup by issuer needs.
[[maybe_unused]] bool holdsHashedCertificates(const char* folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() >= 10 && name[8] == '.' &&
            name.find_first_not_of("0123456789abcdef") == 8) {
            return true;
        }
    }
    return false;
}

// Keeps a plain GET's body in memory, up to its limit.
class CollectSink : public BodySink {
public:
    explicit CollectSink(std::size_t limit) : limit_(limit) {}
    Status begin(const ResponseHead& h) override {
        head = h;
        return Status::Ok();
    }
    Status write(std::string_view piece) override {
        if (body.size() + piece.size() > limit_) {
            return Error(ErrorCode::TooLarge,
                         "response body larger than " + std::to_string(limit_) + " bytes");
        }
        body.append(piece);
        return Status::Ok();
    }
    ResponseHead head;
    std::string body;

private:
    std::size_t limit_;
};

}  // namespace

class HttpClient::Impl {
public:
    explicit Impl(const ServerSettings& settings)
        : settings_(settings), trust_(trustStore(settings.extraCaPem)) {
        ensureCurlGlobal();
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Impl::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        loop_ = std::make_unique<TransferLoop>();
    }

    ~Impl() {
        loop_.reset();  // first: no handle may be in use when the handles go
        idle_.clear();
        curl_share_cleanup(share_);
        X509_STORE_free(trust_);
    }

    // A handle kept with its connections, lent to one request at a time.
    class Lease {
    public:
        Lease(Impl& impl, EasyHandle h) : impl_(impl), h_(std::move(h)) {}
        ~Lease() { impl_.giveBack(std::move(h_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        CURL* get() const { return h_.get(); }

    private:
        Impl& impl_;
        EasyHandle h_;
    };

    Lease borrow() {
        MutexLock lock(poolMutex_);
        if (idle_.empty()) return Lease(*this, EasyHandle(curl_easy_init()));
        EasyHandle h = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(h));
    }

    // On the loop's shared connections, the body handed over to this thread.
    StreamOutcome runShared(CURL* h, const StreamRequest& req, curl_slist* headers, bool follow,
                            char* errorText, BodySink& sink) {
        BodyPipe pipe(kPipeLimit, &controls_);
        PipedReceiving r(pipe);
        configure(h, req, headers, follow, r, errorText);
        loop_->start(h, pipe);
        Delivery d = deliver(pipe, sink, *loop_);
        // The transfer has ended: the loop is done with the handle and with `r`.
        return outcomeOf(d, r, pipe.result(), errorText, sink);
    }

    // On this thread, over the handle's own connection.
    StreamOutcome runOwn(CURL* h, const StreamRequest& req, curl_slist* headers, bool follow,
                         char* errorText, BodySink& sink) {
        DirectReceiving r(sink);
        configure(h, req, headers, follow, r, errorText);
        CURLcode rc = curl_easy_perform(h);
        return outcomeOf(r.delivery, r, rc, errorText, sink);
    }

    void learnTime(const ResponseHead& head) {
        if (head.date.empty()) return;
        std::optional<std::int64_t> server = parseHttpDate(head.date);
        if (!server || !clock_.learn(*server)) return;
        printLine(log_line::clockSkew(clock_.offset().value_or(0)));
    }

    std::int64_t signingTime() const { return clock_.signingTime(); }
    std::optional<std::int64_t> otherSigningTime(std::int64_t signedAt) const {
        return clock_.otherTime(signedAt);
    }
    std::optional<std::int64_t> clockOffset() const { return clock_.offset(); }

    void learnProtocol(CURL* h) {
        long version = 0;
        curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
        if (version == CURL_HTTP_VERSION_2_0) multiplexes_ = true;
    }
    bool multiplexes() const { return multiplexes_; }

    void configure(CURL* h, const StreamRequest& req, curl_slist* headers, bool follow,
                   Receiving& r, char* errorBuffer) {
        curl_easy_reset(h);
        curl_easy_setopt(h, CURLOPT_SHARE, share_);
        curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
        // A record or a build read over plain text would decide what is downloaded and run.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // A proxy's "200 Connection established" is not the server's answer.
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
        if (!settings_.userAgent.empty())
            curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.userAgent.c_str());
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        // Requests made at once wait for the first connection and, when it speaks HTTP/2,
        // go as streams of it rather than each opening its own.
        curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
        // AES-128 first: as safe for this use and a fifth cheaper per byte than AES-256,
        // on both ends of a large download.
        curl_easy_setopt(
            h, CURLOPT_TLS13_CIPHERS,
            "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT,
                         static_cast<long>(settings_.connectTimeout.count()));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(settings_.stallTimeout.count()));
        curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
#ifdef _WIN32
        // Windows keeps its roots in the system store, which curl imports per connection;
        // the build's CAs are added to each connection's store.
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Impl::addToTrustStore);
#else
        // Every connection verifies against the one store made at start; curl loads nothing.
        curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Impl::useTrustStore);
#endif
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &r);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
        // Every answer's Date keeps the server's clock current for signing, taken as the
        // head arrives (a long body would make it stale).
        r.onHead = [this](const ResponseHead& head) { learnTime(head); };
        // The player's cap and pause, and the watch, are asked as the transfer goes.
        r.watch = req.watch;
        r.controls = &controls_;
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &r);
        if (headers != nullptr) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    }

private:
    void giveBack(EasyHandle h) {
        MutexLock lock(poolMutex_);
        idle_.push_back(std::move(h));
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->shareLocks_[static_cast<std::size_t>(data) % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->shareLocks_[static_cast<std::size_t>(data) % kLocks].unlock();
    }

    static CURLcode useTrustStore(CURL*, void* sslCtx, void* user) {
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), static_cast<Impl*>(user)->trust_);
        return CURLE_OK;
    }

    static CURLcode addToTrustStore(CURL*, void* sslCtx, void* user) {
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
        STACK_OF(X509_OBJECT)* ours = X509_STORE_get0_objects(static_cast<Impl*>(user)->trust_);
        for (int i = 0; i < sk_X509_OBJECT_num(ours); ++i) {
            if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(ours, i)))
                X509_STORE_add_cert(store, cert);
        }
        ERR_clear_error();
        return CURLE_OK;
    }

    // The system's trusted roots (where this libcurl looks for them by default) plus the
    // build's extra CA certificates, made once: loading the system bundle for every
    // connection costs more CPU than a sync of a thousand small files. A folder of hashed
    // roots is preferred to the bundle: from it OpenSSL reads only the root a server
    // needs, where the bundle is parsed whole, a hundred and more certificates, at start.
    // On Windows only the build's certificates (the roots come from the system store).
    static X509_STORE* trustStore(const std::string& extraPem) {
        ensureCurlGlobal();
        X509_STORE* store = X509_STORE_new();
#ifndef _WIN32
        EasyHandle probe(curl_easy_init());
        char* caFile = nullptr;
        char* caPath = nullptr;
        curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &caFile);
        curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &caPath);
        if (caPath != nullptr && holdsHashedCertificates(caPath)) {
            X509_STORE_load_path(store, caPath);
        } else if (caFile != nullptr) {
            X509_STORE_load_file(store, caFile);
        } else {
            X509_STORE_set_default_paths(store);
        }
#endif
        for (const auto& cert : parsePem(extraPem)) X509_STORE_add_cert(store, cert.get());
        ERR_clear_error();  // a certificate already in the store is no failure
        return store;
    }

    static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
    const ServerSettings& settings_;
    X509_STORE* trust_;
    CURLSH* share_ = nullptr;
    // libcurl takes and gives these back itself, one per kind of shared data.
    std::array<std::mutex, kLocks> shareLocks_;
    Mutex poolMutex_;
    std::vector<EasyHandle> idle_ GUARDED_BY(poolMutex_);
    std::unique_ptr<TransferLoop> loop_;
    std::atomic<bool> multiplexes_{false};
    ServerClock clock_;  // locks itself
public:
    TransferControls controls_;  // locks itself
};

HttpClient::HttpClient(ServerSettings settings)
    : settings_(std::move(settings)), impl_(std::make_unique<Impl>(settings_)) {}

HttpClient::~HttpClient() = default;

namespace {

// "https://host:port" of an address (scheme and authority, as written).
std::string_view originOf(std::string_view url) {
    std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return url;
    std::size_t end = url.find_first_of("/?#", scheme + 3);
    return url.substr(0, end);
}

// Passes an answer to `sink`, but for a redirect (3xx but 304), which it keeps for the
// caller to follow, with the beginning of its body.
class RedirectCatcher : public BodySink {
public:
    explicit RedirectCatcher(BodySink& sink) : sink_(sink) {}
    Status begin(const ResponseHead& head) override {
        caught_ = head.code >= 300 && head.code < 400 && head.code != 304;
        if (caught_) {
            head_ = head;
            return Status::Ok();
        }
        return sink_.begin(head);
    }
    Status write(std::string_view piece) override {
        if (!caught_) return sink_.write(piece);
        body_.append(piece.substr(0, kKept - std::min(kKept, body_.size())));
        return Status::Ok();
    }
    bool caught() const { return caught_; }
    // A redirect that names no place to go is the answer after all.
    Status release() {
        caught_ = false;
        Status err = sink_.begin(head_);
        return err.ok() && !body_.empty() ? sink_.write(body_) : err;
    }

private:
    static constexpr std::size_t kKept = 4096;
    BodySink& sink_;
    bool caught_ = false;
    ResponseHead head_;
    std::string body_;
};

}  // namespace

StreamOutcome HttpClient::stream(const StreamRequest& request, BodySink& sink) const {
    if (request.originHeaders.empty()) {
        std::optional<std::string> unused;
        return streamOnce(request, request.headers, true, sink, unused);
    }
    // Headers that prove who asks (a signature) go to the request's own origin only: a
    // redirect elsewhere is followed without them, so that they are never replayed there.
    std::vector<std::string> headers = request.headers;
    headers.insert(headers.end(), request.originHeaders.begin(), request.originHeaders.end());
    StreamRequest hop = request;
    for (long redirects = 0;; ++redirects) {
        RedirectCatcher catcher(sink);
        std::optional<std::string> location;
        StreamOutcome out = streamOnce(hop, headers, false, catcher, location);
        if (!catcher.caught()) return out;
        if (!location) {
            out.sinkError = catcher.release();
            return out;
        }
        StreamOutcome refused;
        if (redirects == kMaxRedirects) {
            refused.transferError = Error(ErrorCode::Network, "Maximum (9) redirects followed");
            return refused;
        }
        if (!location->starts_with("https://")) {
            refused.transferError =
                Error(ErrorCode::Network,
                      "a redirect to " + std::string(originOf(*location)) + " (https only)");
            return refused;
        }
        if (originOf(*location) != originOf(request.url)) headers = request.headers;
        hop.url = std::move(*location);
    }
}

StreamOutcome HttpClient::streamOnce(const StreamRequest& request,
                                     const std::vector<std::string>& headerLines, bool follow,
                                     BodySink& sink, std::optional<std::string>& location) const {
    if (request.watch != nullptr) request.watch->begin();
    Impl::Lease lease = impl_->borrow();
    Slist headers;
    for (const std::string& h : headerLines) {
        // On failure libcurl leaves the list as it was, still ours to free.
        curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
        if (grown == nullptr) {
            StreamOutcome failed;
            failed.transferError = outOfMemory();
            return failed;
        }
        if (grown != headers.get()) {
            (void)headers.release();  // null: the first entry makes the list
            headers.reset(grown);
        }
    }
    char errorText[CURL_ERROR_SIZE] = {};
    StreamOutcome out =
        request.connection == Connection::Shared
            ? impl_->runShared(lease.get(), request, headers.get(), follow, errorText, sink)
            : impl_->runOwn(lease.get(), request, headers.get(), follow, errorText, sink);
    impl_->learnProtocol(lease.get());
    if (!follow) {
        char* next = nullptr;
        if (curl_easy_getinfo(lease.get(), CURLINFO_REDIRECT_URL, &next) == CURLE_OK &&
            next != nullptr)
            location = next;
    }
    // Headers point into this call's list; the kept handle must not see them again.
    curl_easy_setopt(lease.get(), CURLOPT_HTTPHEADER, nullptr);
    return out;
}

std::int64_t HttpClient::signingTime() const {
    return impl_->signingTime();
}

std::optional<std::int64_t> HttpClient::otherSigningTime(std::int64_t signedAt) const {
    return impl_->otherSigningTime(signedAt);
}

std::optional<std::int64_t> HttpClient::clockOffset() const {
    return impl_->clockOffset();
}

TransferControls& HttpClient::controls() const {
    return impl_->controls_;
}

bool HttpClient::multiplexes() const {
    return impl_->multiplexes();
}

Result<Response> HttpClient::get(const std::string& url, std::size_t limit, TransferWatch* watch,
                                 std::vector<std::string> headers) const {
    CollectSink sink(limit);
    StreamOutcome out = stream(StreamRequest{.url = url,
                                             .headers = std::move(headers),
                                             .connection = Connection::Shared,
                                             .watch = watch},
                               sink);
    if (!out.responded) {
        if (!out.sinkError.ok()) return out.sinkError.error();
        if (!out.transferError.ok()) return out.transferError.error();
        return Error(ErrorCode::Network, "no response");
    }
    Status bodyError = out.sinkError.ok() ? out.transferError : out.sinkError;
    return Response{sink.head, std::move(sink.body), bodyError};
}

std::string encodeUrlBytes(std::string_view text) {
    return percentEncoded(text, [](unsigned char byte) { return byte > 0x20 && byte < 0x7F; });
}

std::string_view reasonPhrase(long code) {
    switch (code) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 410:
            return "Gone";
        case 416:
            return "Requested Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "";
    }
}

}  // namespace launcher
