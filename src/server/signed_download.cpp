/*
 * Downloads one file with a signed request and puts it in place only after every check has passed.
 * downloadFileWithAuth signs the current time and hands a FileDownload to client.stream, which
 * calls begin once and then write for each piece. Pieces of a 200 body go through the counter to
 * the inner Sink, which hashes them and writes them to the temporary file. install closes,
 * verifies and renames that file, so it must run last, once the outcome shows no error.
 */
#include "server/signed_download.h"

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "base/file.h"
#include "base/output.h"
#include "base/sha256.h"
#include "base/utf8_path.h"
#include "server/download_counter.h"
#include "server/hmac.h"

namespace launcher {

namespace {

namespace fs = std::filesystem;

const char* const kRequestFailed = "ошибка выполнения запроса";
const char* const kWriteFailed = "ошибка при записи файла";

// Receives the final response: a 200 body streams into a temporary file beside dest,
// any other status keeps its body for the error text.
class FileDownload : public BodySink {
public:
    FileDownload(const std::string& dest, const std::optional<std::string>& expectedDigest)
        : dest_(dest), destPath_(utf8Path(dest)), expectedDigest_(expectedDigest) {}

    ~FileDownload() override {
        // temp_ is still set only if install never took it over, for example after a broken
        // transfer. The path is copied first because it comes from temp_, and the File is
        // destroyed before the removal because Windows may refuse to delete an open file.
        if (temp_) {
            fs::path path = temp_->path();
            temp_.reset();
            discardFile(path);
        }
    }

    Status begin(const ResponseHead& head) override {
        head_ = head;
        // An empty Status lets the transfer go on, so the error body is still received, but no
        // temporary file or folder is created for it.
        if (head.code != 200) return std::nullopt;
        return openTemp();
    }

    Status write(std::string_view piece) override {
        if (head_.code != 200) {
            errorBody_.append(piece);
            return std::nullopt;
        }
        return counter_.Read(piece);
    }

    Status install() {
        // Guards against a call without an opened file, such as a second install.
        if (!temp_) return Error::wrap(kWriteFailed, "no body was received");
        fs::path tempPath = temp_->path();
        // Closing comes before the digest check and the rename: a delayed write error can surface
        // here, and Windows may refuse to move an open file. From here on the destructor no longer
        // cleans up, so each failure below discards tempPath itself.
        Status closed = temp_->close();
        temp_.reset();
        if (closed) {
            printLine(closed->text());
            discardFile(tempPath);
            return Error::wrap(kWriteFailed, closed->text());
        }
        if (expectedDigest_) {
            std::string received = hash_.finishHex();
            // The texts are compared exactly, so a listed digest that differs only in letter case
            // is a mismatch.
            if (received != *expectedDigest_) {
                discardFile(tempPath);
                return Error("контрольная сумма не совпадает: получено " + received +
                             ", ожидалось " + *expectedDigest_);
            }
        }
        if (Status err = replaceFile(tempPath, destPath_)) {
            discardFile(tempPath);
            return createFailed(err->text());
        }
        return std::nullopt;
    }

    const ResponseHead& head() const { return head_; }
    const std::string& errorBody() const { return errorBody_; }

private:
    // Where the counted pieces of a 200 body go.
    class Sink : public ByteWriter {
    public:
        explicit Sink(FileDownload& d) : d_(d) {}
        Status write(std::string_view piece) override {
            // Hashing is skipped when there is no digest to compare with.
            if (d_.expectedDigest_) d_.hash_.update(piece);
            // temp_ is set here because pieces reach this sink only for a 200 status, after begin
            // has opened the file.
            if (Status err = d_.temp_->writeAll(piece))
                return Error::wrap(kWriteFailed, err->text());
            return std::nullopt;
        }

    private:
        FileDownload& d_;
    };

    Error createFailed(std::string_view cause) const {
        return Error::wrap("ошибка создания файла " + dest_, cause);
    }

    Status openTemp() {
        fs::path folder = destPath_.parent_path();
        std::error_code ec;
        // A bare file name has no parent path, and then there is no folder to make.
        if (!folder.empty()) {
            fs::create_directories(folder, ec);
            if (ec) {
                return Error::wrap("ошибка создания каталога для файла " + dest_,
                                   "mkdir " + pathText(folder) + ": " + ec.message());
            }
        }
        // Catches a directory at the destination before any body is received; otherwise it would
        // show up only at the final replacement. A missing destination simply gives false.
        if (fs::is_directory(destPath_, ec)) {
            return createFailed("open " + dest_ + ": " + errnoText(EISDIR));
        }
        // A temporary file in the same folder stays on the same file system, so replacing the
        // destination needs no copy across volumes.
        Result<File> temp = createTempBeside(destPath_);
        if (!temp.ok()) return createFailed(temp.error().text());
        temp_.emplace(std::move(temp.value()));
        return std::nullopt;
    }

    std::string dest_;  // as the caller gave it, for messages
    fs::path destPath_;
    // A reference, not a copy: the caller's optional must outlive this object.
    const std::optional<std::string>& expectedDigest_;
    ResponseHead head_;
    std::string errorBody_;
    std::optional<File> temp_;
    Sha256 hash_;
    // Members are built in declaration order, so sink_ must stand before counter_, which is built
    // from it. sink_ refers back to this object, which therefore must not be moved or copied.
    Sink sink_{*this};
    SpeedCounter counter_{sink_};
};

bool hasControlByte(const std::string& url) {
    // Going through unsigned char keeps UTF-8 bytes of 0x80 and above from turning negative and
    // counting as controls.
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// Recognises a timeout by the start of the error text, so it depends on the client's wording; with
// other wording a stall would be reported as a write failure.
bool isStall(const Error& e) {
    return e.text().starts_with("Operation too slow") ||
           e.text().starts_with("Operation timed out");
}

}  // namespace

Status downloadFileWithAuth(const HttpClient& client, const std::string& url,
                            const std::string& dest,
                            const std::optional<std::string>& expectedDigest) {
    // The same decimal text of seconds is signed and sent, so header and signature agree even if
    // the clock ticks in between.
    std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string signature = generateHMAC(timestamp);
    // Stops a malformed address before a request is sent or a file is created.
    if (hasControlByte(url)) {
        return Error::wrap("ошибка создания запроса",
                           "parse \"" + url + "\": net/url: invalid control character in URL");
    }
    StreamRequest request{url, {"X-Timestamp: " + timestamp, "X-Signature: " + signature}, true};

    FileDownload download(dest, expectedDigest);
    StreamOutcome out = client.stream(request, download);
    // This test must come first: without a response, begin has not run and the status code is
    // still 0.
    if (!out.responded)
        return Error::wrap(kRequestFailed,
                           out.transferError ? out.transferError->text() : "no response");
    // The status is judged before transferError, so an error answer whose body broke off is still
    // reported by its status.
    if (download.head().code != 200) {
        // Whatever part of the body arrived stands in the message.
        return Error("ошибка при скачивании файла: " + download.head().statusText +
                     ", тело: " + download.errorBody());
    }
    // The sink's own error names the local cause, such as a failed write, and takes precedence
    // over the client's.
    if (out.sinkError) return out.sinkError;
    if (out.transferError) {
        // A stall counts as a failed request, any other break in the body as a failed write.
        return Error::wrap(isStall(*out.transferError) ? kRequestFailed : kWriteFailed,
                           out.transferError->text());
    }
    return download.install();
}

}  // namespace launcher
