#include "core/net/signed_download.h"

#include <cerrno>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <memory>

#include "core/crypto/hmac.h"
#include "core/crypto/sha256.h"
#include "core/net/body_writer.h"
#include "core/net/protocol.h"
#include "platform/file.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

const char* const kRequestFailed = "ошибка выполнения запроса";
const char* const kWriteFailed = "ошибка при записи файла";

// An error answer's body stands in the message; an endless one is not read to its end.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;

StreamRequest signedRequest(const std::string& key, const std::string& url) {
    std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    return StreamRequest{encodeUrlBytes(url),
                         {std::string(kTimestampHeader) + ": " + timestamp,
                          std::string(kSignatureHeader) + ": " + hmacSha256Hex(key, timestamp)}};
}

bool isDigestText(std::string_view text) {
    return text.size() == 64 &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// "bytes 100-199/200": true when it starts at `offset`.
bool rangeStartsAt(std::string_view contentRange, std::uint64_t offset) {
    constexpr std::string_view kUnit = "bytes ";
    if (!contentRange.starts_with(kUnit)) return false;
    contentRange.remove_prefix(kUnit.size());
    std::uint64_t start = 0;
    auto [end, ec] =
        std::from_chars(contentRange.data(), contentRange.data() + contentRange.size(), start);
    return ec == std::errc() && end != contentRange.data() + contentRange.size() && *end == '-' &&
           start == offset;
}

// Receives the final response: a 200 body (or a 206 that continues a partial file)
// streams into a work file beside dest, any other status keeps the start of its body for
// the error text.
class FileDownload : public BodySink {
public:
    FileDownload(const std::string& dest, const DownloadOptions& options)
        : dest_(dest), destPath_(utf8Path(dest)), options_(options) {
        if (options.resumable && options.expectedDigest)
            partialPath_ = partialFilePath(destPath_, *options.expectedDigest);
        keepWork_ = partialPath_.has_value();
    }

    ~FileDownload() override {
        writer_.reset();
        if (work_ && !keepWork_) {
            fs::path path = work_->path();
            work_.reset();
            discardFile(path);
        }
    }

    // The Range header that continues a partial file left by an earlier download, if one
    // is there and no other launcher is writing it.
    std::optional<std::string> rangeHeader() {
        if (partialPath_ && !work_) continuePartial();
        if (offset_ == 0) return std::nullopt;
        return "Range: bytes=" + std::to_string(offset_) + "-";
    }

    Status begin(const ResponseHead& head) override {
        head_ = head;
        restart_ = false;
        if (head.code == 200) {
            if (work_) return restartFromZero();
            return openWork();
        }
        if (offset_ > 0 && (head.code == 416 ||
                            (head.code == 206 && !rangeStartsAt(head.contentRange, offset_)))) {
            // The server cannot continue where the partial file ends: start it again.
            restart_ = true;
            return Error("the range was not served as asked");
        }
        return std::nullopt;
    }

    Status write(std::string_view piece) override {
        if (!receivingBody()) {
            std::size_t room = kErrorBodyLimit - std::min(kErrorBodyLimit, errorBody_.size());
            errorBody_.append(piece.substr(0, room));
            if (piece.size() > room) return Error(ErrorCode::TooLarge, "error body cut");
            return std::nullopt;
        }
        if (options_.counter)
            options_.counter->fetch_add(static_cast<std::int64_t>(piece.size()),
                                        std::memory_order_relaxed);
        if (Status err = writer_->add(piece)) return Error::wrap(kWriteFailed, *err);
        return std::nullopt;
    }

    // The server refused the range: the caller sends the request again without one.
    bool wantsRestart() {
        if (!restart_) return false;
        restart_ = false;
        return !restartFromZero();
    }

    Status outcome(const StreamOutcome& out) {
        if (!out.responded) {
            if (out.transferError) return Error::wrap(kRequestFailed, *out.transferError);
            return Error(ErrorCode::Network, std::string(kRequestFailed) + ": no response");
        }
        if (!receivingBody()) {
            return Error(ErrorCode::HttpStatus, "ошибка при скачивании файла: " + head_.statusText +
                                                    ", тело: " + errorBody_);
        }
        if (out.sinkError) return out.sinkError;
        if (out.transferError) {
            if (writer_) (void)writer_->flush();  // what arrived stays, to be continued
            return Error::wrap(kWriteFailed, *out.transferError);
        }
        return install();
    }

private:
    bool receivingBody() const { return head_.code == 200 || (head_.code == 206 && offset_ > 0); }

    // Opens the partial file an earlier download left, when there is one, to go on at its
    // end; its digest is taken while the rest downloads.
    void continuePartial() {
        Result<FileInfo> info = fileInfo(*partialPath_);
        if (!info.ok() || !info.value().regular || info.value().size == 0) return;
        if (openPartial() || !partialPath_) return;  // in use elsewhere: a private file
        Result<std::uint64_t> size = work_->seekToEnd();
        if (!size.ok()) return;
        offset_ = size.value();
        writer_.emplace(*work_, hash_, offset_);
    }

    Error createFailed(const Error& cause) const {
        return Error::wrap("ошибка создания файла " + dest_, cause);
    }

    // The partial file of this digest, locked; a private work file instead when another
    // launcher holds it.
    Status openPartial() {
        Result<File> file = File::openOrCreate(*partialPath_);
        if (!file.ok()) return file.error();
        if (!file.value().tryLock()) return createPrivate();
        work_.emplace(std::move(file.value()));
        return std::nullopt;
    }

    Status createPrivate() {
        Result<File> temp = createTempBeside(destPath_);
        if (!temp.ok()) return temp.error();
        work_.emplace(std::move(temp.value()));
        partialPath_.reset();
        keepWork_ = false;
        return std::nullopt;
    }

    Status restartFromZero() {
        writer_.reset();
        hash_.reset();
        offset_ = 0;
        if (Status err = work_->truncateToZero()) return Error::wrap(kWriteFailed, *err);
        writer_.emplace(*work_, hash_);
        return std::nullopt;
    }

    // The destination may be replaced (not a folder, not read-only); its mode is kept.
    Status checkTarget() {
        Result<std::optional<unsigned>> mode = replaceableMode(destPath_);
        if (!mode.ok()) return createFailed(mode.error());
        keptMode_ = mode.value();
        targetChecked_ = true;
        return std::nullopt;
    }

    Status openWork() {
        fs::path folder = destPath_.parent_path();
        std::error_code ec;
        if (!folder.empty()) {
            fs::create_directories(folder, ec);
            if (ec) {
                return Error::wrap(ErrorCode::FileIo, "ошибка создания каталога для файла " + dest_,
                                   "mkdir " + pathText(folder) + ": " + ec.message());
            }
        }
        if (Status err = checkTarget()) return err;
        Status opened = partialPath_ ? openPartial() : createPrivate();
        if (!opened && partialPath_) opened = work_->truncateToZero();
        if (opened) return createFailed(*opened);
        writer_.emplace(*work_, hash_);
        return std::nullopt;
    }

    Status install() {
        if (Status err = writer_->flush()) return Error::wrap(kWriteFailed, *err);
        writer_.reset();  // with its read-back handle: Windows renames no file open elsewhere
        if (options_.expectedDigest) {
            std::string received = hash_.finishHex();
            if (received != *options_.expectedDigest) {
                keepWork_ = false;  // these bytes will never make the listed file
                return Error(ErrorCode::DigestMismatch,
                             "контрольная сумма не совпадает: получено " + received +
                                 ", ожидалось " + *options_.expectedDigest);
            }
        }
        if (!targetChecked_) {  // a continued partial file: openWork did not run
            if (Status err = checkTarget()) return err;
        }
        fs::path workPath = work_->path();
        if (Status err = finishWorkFile(*work_, keptMode_, options_.install))
            return Error::wrap(kWriteFailed, *err);  // the work file goes with this object
        work_.reset();
        if (Status err = putInPlace(workPath, destPath_, options_.install))
            return createFailed(*err);
        return std::nullopt;
    }

    std::string dest_;  // as the caller gave it, for messages
    fs::path destPath_;
    const DownloadOptions& options_;
    std::optional<fs::path> partialPath_;
    ResponseHead head_;
    std::string errorBody_;
    std::optional<File> work_;
    std::optional<BodyWriter> writer_;  // into work_; goes before it
    bool keepWork_ = false;
    bool restart_ = false;
    std::uint64_t offset_ = 0;  // bytes of the partial file that the request continues
    std::optional<unsigned> keptMode_;
    bool targetChecked_ = false;
    Sha256 hash_;
};

}  // namespace

std::optional<fs::path> partialFilePath(const fs::path& dest, std::string_view expectedDigest) {
    if (!isDigestText(expectedDigest)) return std::nullopt;
    return workFileBeside(dest, expectedDigest.substr(0, kPartialTagLength));
}

Status downloadFileWithAuth(const HttpClient& client, const std::string& url,
                            const std::string& dest, const DownloadOptions& options) {
    FileDownload download(dest, options);
    for (int attempt = 0;; ++attempt) {
        StreamRequest request = signedRequest(client.settings().signingKey, url);
        if (std::optional<std::string> range = download.rangeHeader())
            request.headers.push_back(*range);
        StreamOutcome out = client.stream(request, download);
        if (attempt == 0 && download.wantsRestart()) continue;
        return download.outcome(out);
    }
}

}  // namespace launcher
