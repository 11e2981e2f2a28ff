#include "core/download/signed_download.h"

#include <cassert>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "core/crypto/file_digest.h"
#include "core/crypto/hex.h"
#include "core/crypto/sha256.h"
#include "core/download/body_writer.h"
#include "core/download/partial_file.h"
#include "core/net/answer.h"
#include "core/net/content_range.h"
#include "core/net/protocol.h"
#include "core/net/server_clock.h"
#include "core/texts/error_text.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/shown_text.h"
#include "platform/utf8_path.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// An error answer's body stands in the message, its beginning escaped; an endless one is
// not read to its end.
constexpr std::size_t kErrorBodyLimit = std::size_t{1024};

// The start of an answer other than the body asked for, for the error text; an endless
// one is not read to its end.
class ErrorBody {
public:
    Status add(std::string_view piece) {
        std::size_t room = kErrorBodyLimit - std::min(kErrorBodyLimit, text_.size());
        text_.append(piece.substr(0, room));
        if (piece.size() > room) return Error(ErrorCode::TooLarge, "error body cut");
        return Status::Ok();
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Where a download stands. Each step says where it leaves it (moveTo, the one move).
enum class State {
    Preparing,     // no request yet: a partial file may be taken up, or be the whole file
    Asking,        // the request is to be sent (again)
    Answered,      // an answer is coming in: the file's bytes, or an error's text
    RangeRefused,  // the answer refused the range asked for: decided after it ends
    Done,          // the outcome is settled
};

// Whether a download may go from `from` to `to` (checked where asserts are on).
[[maybe_unused]] constexpr bool mayMove(State from, State to) {
    switch (from) {
        case State::Preparing:
            return to == State::Asking || to == State::Done;
        case State::Asking:
            return to == State::Answered || to == State::Done;
        case State::Answered:
            return to != State::Preparing;
        case State::RangeRefused:
            return to == State::Asking || to == State::Done;
        case State::Done:
            return false;
    }
    return false;
}

// One download into `dest`: the work file (a claimed partial file, or a private one when
// another launcher holds the partial file), the answer streaming into it, and the install.
// Each step says the state it leaves (a request is still needed while Asking); once one
// says Done, `outcome()` holds what came of it.
class Download : public BodySink {
public:
    // `claim`: the partial file as earlier steps of the attempt hold it (none: this
    // download claims its own).
    Download(const HttpClient& client, const std::string& dest, const DownloadOptions& options,
             PartialClaim* claim)
        : client_(client),
          dest_(dest),
          destPath_(utf8Path(dest)),
          options_(options),
          claim_(claim != nullptr ? *claim : own_),
          partial_(claim_.file) {}

    ~Download() override {
        writer_.reset();
        if (partial_ && (discardPartial_ || isEmpty(partial_->file()))) {
            dropWork(std::move(*partial_).release());
            partial_.reset();
        }
        if (private_) dropWork(std::move(*private_));
    }

    // Before any request: takes up a partial file an earlier download left. Done when no
    // request is needed: `dest` has the digest now, or the partial file is the whole file.
    State prepare() {
        std::optional<std::string> knownDigest = std::exchange(claim_.digest, std::nullopt);
        if (partial_) {
            // Held from an earlier step: it may have grown since.
            if (Status err = partial_->measure(); !err.ok()) return end(createFailed(err));
        } else if (options_.partialFile) {
            // Claimed before the request, so that a launcher working on the same file is
            // waited for rather than fetched against.
            if (Status err = makeFolder(); !err.ok()) return end(err);
            if (Status err = claimPartial(); !err.ok()) return end(createFailed(err.error()));
        }
        if (destHasDigestNow()) {
            discardPartial_ = true;  // another launcher installed it meanwhile
            return end(Status::Ok());
        }
        if (!partial_ || partial_->length() == 0) return moveTo(State::Asking);
        if (knownDigest || (options_.expectedSize && partial_->length() >= *options_.expectedSize))
            return installWholePartial(knownDigest);
        writer_.emplace(partial_->file(), hash_, partial_->length());
        return moveTo(State::Asking);
    }

    // The Range header that continues the partial file.
    std::optional<std::string> rangeHeader() const {
        if (continuedFrom() == 0) return std::nullopt;
        return "Range: bytes=" + std::to_string(continuedFrom()) + "-";
    }

    Status begin(const ResponseHead& head) override {
        moveTo(State::Answered);
        head_ = head;
        answer_ = readFileAnswer(head, continuedFrom());
        if (options_.bodyLength != nullptr && head.length && receivingBody())
            options_.bodyLength->store(static_cast<std::int64_t>(*head.length));
        bodyEnd_ = answer_ == FileAnswer::Whole || !receivingBody() ? 0 : continuedFrom();
        // Another version of the file (a mirror not yet in step): refused before a byte
        // of it is written, and before a partial file is cut for it.
        if (receivingBody())
            if (std::optional<Error> longer =
                    longerThanListed(head, options_.expectedSize, bodyEnd_))
                return *longer;
        switch (answer_) {
            case FileAnswer::Whole:
                return continuedFrom() > 0 ? restartPartial() : openWork();
            case FileAnswer::RangeRefused:
            case FileAnswer::RestFromElsewhere:
                moveTo(State::RangeRefused);
                return Error(error_text::rangeNotServed());
            case FileAnswer::Rest:
            case FileAnswer::NoFile:
                return Status::Ok();
        }
        return Status::Ok();
    }

    Status write(std::string_view piece) override {
        if (!receivingBody()) return errorBody_.add(piece);
        // The file the list describes ends at its listed size; bytes past it would only
        // fill the disk before the digest refuses them.
        bodyEnd_ += piece.size();
        if (options_.expectedSize && bodyEnd_ > *options_.expectedSize)
            return Error(ErrorCode::TooLarge, error_text::longerThanListed(*options_.expectedSize));
        countBytes(options_.counter, piece.size());
        if (Status err = writer_->add(piece); !err.ok())
            return Error::wrap(error_text::writeFailed(), err.error());
        return Status::Ok();
    }

    bool rangeRefused() const { return state_ == State::RangeRefused; }
    // The answer's status code; 0 before one came.
    long status() const { return head_.code; }

    // After an answer that refused the range. A 416 says the partial file reaches the
    // end: one of at least the file's length (the last try died before installing it) is
    // checked and installed, or started again; a 416 to a shorter one is this origin's
    // fault (another version, a refusal that looked at the range first), and the partial
    // file stays for the next. Any other refusal cuts it to length 0 and asks again
    // without a range.
    State afterRefusedRange() {
        if (answer_ == FileAnswer::RangeRefused) {
            if (!partialShorterThanWhole()) return installWholePartial();
            return end(answerError(head_, error_text::partialNotContinued(head_.statusText)));
        }
        writer_.reset();
        if (Status err = partial_->restartFromZero(); !err.ok())
            return end(Error::wrap(error_text::writeFailed(), err.error()));
        return moveTo(State::Asking);
    }

    // Before the same request is sent again: an error answer leaves nothing on disk.
    void forgetErrorAnswer() {
        head_ = ResponseHead{};
        answer_ = FileAnswer::NoFile;
        errorBody_ = ErrorBody{};
        moveTo(State::Asking);
    }

    // The answer has ended: the body is installed, or the error says why not.
    void finish(const StreamOutcome& out) {
        if (!out.responded) {
            if (!out.transferError.ok())
                end(Error::wrap(error_text::requestFailed(), out.transferError.error()));
            else
                end(Error(ErrorCode::Network, error_text::requestFailed() + ": no response"));
            return;
        }
        if (!receivingBody()) {
            end(answerError(head_, error_text::downloadRefused(head_.statusText,
                                                               escapedPrefix(errorBody_.text()))));
            return;
        }
        if (!out.sinkError.ok()) {
            end(out.sinkError);
            return;
        }
        if (!out.transferError.ok()) {
            if (writer_) (void)writer_->flush();  // what arrived stays, to be continued
            // The connection broke off (or stalled): the request's failure, not the disk's.
            end(Error::wrap(error_text::requestFailed(), out.transferError.error()));
            return;
        }
        if (Status err = writer_->flush(); !err.ok()) {
            end(Error::wrap(error_text::writeFailed(), err.error()));
            return;
        }
        writer_.reset();  // with its read-back handle: Windows renames no file open elsewhere
        install(hash_.finishHex());
    }

    DownloadOutcome outcome() && { return std::move(*outcome_); }

private:
    State moveTo(State next) {
        assert(mayMove(state_, next) || state_ == next);
        state_ = next;
        return next;
    }

    std::uint64_t continuedFrom() const { return writer_ && partial_ ? partial_->length() : 0; }

    // By the length the list gives the file, else the one the 416 states; a 416 that
    // states none is not believed.
    bool partialShorterThanWhole() const {
        std::optional<std::uint64_t> whole = options_.expectedSize;
        if (!whole) whole = unsatisfiedRangeLength(head_.contentRange);
        return !whole || partial_->length() < *whole;
    }

    // Bytes of the file come (a 206 from elsewhere too: refused at its head, its error is
    // the range's).
    bool receivingBody() const {
        return answer_ == FileAnswer::Whole || answer_ == FileAnswer::Rest ||
               answer_ == FileAnswer::RestFromElsewhere;
    }

    // Settles the outcome. A failure while `dest` has come to hold the listed file
    // (another launcher installed it) is no failure.
    State end(const Status& result) {
        if (result.ok() || destHasDigestNow())
            outcome_.emplace(DownloadOutcome{.kind = DownloadOutcome::Installed});
        else
            outcome_.emplace(
                DownloadOutcome{.kind = DownloadOutcome::Failed, .error = result.error()});
        return moveTo(State::Done);
    }

    // Whether `dest` changed since the caller saw it and now has the listed digest: then
    // another launcher has put the file in place, and it is not fetched or replaced.
    bool destHasDigestNow() const {
        if (!options_.destSeen || !options_.expectedDigest) return false;
        Result<FileInfo> now = nameInfo(destPath_);
        if (now.valueOr(FileInfo{}) == *options_.destSeen || !now.ok() || !now.value().regular)
            return false;
        Result<std::string> digest = digestOfPath(destPath_);
        return digest.ok() && digest.value() == *options_.expectedDigest;
    }

    Error createFailed(const Error& cause) const {
        return Error::wrap(error_text::createFailed(dest_), cause);
    }
    Status createFailed(const Status& result) const {
        return result.ok() ? result : Status(createFailed(result.error()));
    }

    // The partial file, locked; none when another launcher keeps it busy (the caller then
    // writes a private file).
    Status claimPartial() {
        Result<PartialFile> claimed =
            PartialFile::claim(*options_.partialFile, client_.settings().stallTimeout);
        if (claimed.ok()) {
            partial_.emplace(std::move(claimed.value()));
            return Status::Ok();
        }
        if (claimed.error().code() == ErrorCode::Busy) return Status::Ok();
        return claimed.error();
    }

    // The partial file as a whole (hashed here unless its digest is known): installed when
    // it is the listed file, cut to length 0 otherwise (a request then fetches it from zero).
    State installWholePartial(std::optional<std::string> knownDigest = std::nullopt) {
        writer_.reset();
        Result<std::string> digest = knownDigest ? Result<std::string>(std::move(*knownDigest))
                                                 : digestOfPath(partial_->file().path());
        if (digest.ok() && digest.value() == *options_.expectedDigest)
            return install(digest.value());
        if (Status err = partial_->restartFromZero(); !err.ok())
            return end(Error::wrap(error_text::writeFailed(), err.error()));
        return moveTo(State::Asking);
    }

    Status restartPartial() {
        writer_.reset();
        hash_.reset();
        if (Status err = partial_->restartFromZero(); !err.ok())
            return Error::wrap(error_text::writeFailed(), err.error());
        writer_.emplace(partial_->file(), hash_);
        return Status::Ok();
    }

    // The mode to keep when replacing `dest`; an error when it may not be replaced (a
    // folder, read-only).
    Result<std::optional<unsigned>> targetMode() const {
        Result<std::optional<unsigned>> mode = replaceableMode(destPath_);
        if (!mode.ok()) return createFailed(mode.error());
        return mode;
    }

    Status makeFolder() const {
        fs::path folder = destPath_.parent_path();
        if (folder.empty()) return Status::Ok();
        if (Status err = createFolders(folder); !err.ok())
            return Error::wrap(error_text::folderForFileFailed(dest_), err.error());
        return Status::Ok();
    }

    Status openWork() {
        if (Status err = makeFolder(); !err.ok()) return err;
        // Refused before the body is fetched; the install asks again for the mode it keeps.
        if (Result<std::optional<unsigned>> mode = targetMode(); !mode.ok()) return mode.error();
        if (partial_) return restartPartial();
        Result<File> temp = createTempBeside(destPath_);
        if (!temp.ok()) return createFailed(temp.error());
        private_.emplace(std::move(temp.value()));
        writer_.emplace(*private_, hash_);
        return Status::Ok();
    }

    State install(const std::string& received) {
        if (options_.expectedDigest && received != *options_.expectedDigest) {
            discardPartial_ = true;  // these bytes will never make the listed file
            return end(Error(ErrorCode::DigestMismatch,
                             error_text::digestMismatch(received, *options_.expectedDigest)));
        }
        if (destHasDigestNow()) {
            discardPartial_ = true;  // another launcher was first: its file stays
            return end(Status::Ok());
        }
        Result<std::optional<unsigned>> mode = targetMode();
        if (!mode.ok()) return end(mode.error());
        const bool partial = partial_.has_value();
        File work = partial ? std::move(*partial_).release() : std::move(*private_);
        partial_.reset();
        private_.reset();
        if (Status err = finishWorkFile(work, mode.value(), options_.install); !err.ok()) {
            dropWork(std::move(work));
            return end(Error::wrap(error_text::writeFailed(), err.error()));
        }
        if (!options_.handBackWhenBusy)
            return end(createFailed(putInPlace(std::move(work), destPath_, options_.install)));
        Status err = tryPutInPlace(work, destPath_, options_.install);
        if (err.ok() || err.error().code() != ErrorCode::Busy) {
            if (!err.ok()) dropWork(std::move(work));
            return end(createFailed(err));
        }
        // A partial file that is never installed stays for the next start, which installs
        // it without fetching it again.
        outcome_.emplace(DownloadOutcome{
            .kind = DownloadOutcome::Handed,
            .handed = PendingInstall(std::move(work), destPath_, options_.install, partial)});
        return moveTo(State::Done);
    }

    static bool isEmpty(const File& file) {
        Result<FileInfo> info = file.info();
        return info.ok() && info.value().size == 0;
    }

    // Removes a work file that will not be installed; an open one first where the system
    // allows, so no other launcher claims it in between.
    static void dropWork(File work) {
        fs::path path = work.path();
        if (work.renamableWhileOpen()) {
            discardFile(path);
            (void)work.close();
        } else {
            (void)work.close();
            discardFile(path);
        }
    }

    const HttpClient& client_;
    std::string dest_;  // as the caller gave it, for messages
    fs::path destPath_;
    const DownloadOptions& options_;
    ResponseHead head_;
    FileAnswer answer_ = FileAnswer::NoFile;  // what head_ carries
    ErrorBody errorBody_;
    PartialClaim own_;                     // when the caller holds no claim
    PartialClaim& claim_;                  // the caller's, or own_
    std::optional<PartialFile>& partial_;  // claim_'s file: claimed, locked
    std::optional<File> private_;          // when another launcher holds the partial file
    std::optional<BodyWriter> writer_;     // into the work file; goes before it
    bool discardPartial_ = false;
    std::uint64_t bodyEnd_ = 0;  // where the body received so far ends in the file
    State state_ = State::Preparing;
    Sha256 hash_;
    std::optional<DownloadOutcome> outcome_;  // once a step said Done
};

// Small files go as streams of the shared connection when the server multiplexes: many at
// once on one connection cost no handshakes and no slow start each. Large ones, and those
// of unknown size, fill a connection of their own.
Connection connectionFor(const HttpClient& client, const DownloadOptions& options) {
    constexpr std::uint64_t kSmall = std::uint64_t{2} * 1024 * 1024;
    bool small = options.expectedSize && *options.expectedSize < kSmall;
    return small && client.multiplexes() ? Connection::Shared : Connection::Own;
}

}  // namespace

std::optional<fs::path> partialFilePath(const fs::path& dest, std::string_view expectedDigest) {
    if (!isDigestText(expectedDigest)) return std::nullopt;
    return workFileBeside(dest, expectedDigest.substr(0, kPartialTagLength));
}

DownloadOutcome downloadFile(const HttpClient& client, const std::string& url,
                             const std::string& dest, const DownloadOptions& options,
                             PartialClaim* claim) {
    Download download(client, dest, options, claim);
    if (download.prepare() == State::Done) return std::move(download).outcome();
    bool rangeRetried = false;
    bool clockRetried = false;
    std::optional<std::int64_t> signAt;
    for (;;) {
        std::int64_t signedAt = signAt.value_or(client.signingTime());
        StreamRequest request = fileRequest(client, url, options.sign, signedAt);
        request.connection = connectionFor(client, options);
        request.watch = options.watch;
        if (std::optional<std::string> range = download.rangeHeader())
            request.headers.push_back(*range);
        StreamOutcome out = client.stream(request, download);
        if (!rangeRetried && download.rangeRefused()) {
            rangeRetried = true;
            if (download.afterRefusedRange() == State::Done) return std::move(download).outcome();
            continue;
        }
        if (!clockRetried && out.responded) {
            if ((signAt = signAgainAt(client, download.status(), options.sign, signedAt))) {
                clockRetried = true;
                download.forgetErrorAnswer();
                continue;
            }
        }
        download.finish(out);
        return std::move(download).outcome();
    }
}

Status downloadAndInstall(const HttpClient& client, const std::string& url, const std::string& dest,
                          const DownloadOptions& options) {
    DownloadOptions own = options;
    own.handBackWhenBusy = false;  // a handed file is not in place: never an Ok here
    DownloadOutcome outcome = downloadFile(client, url, dest, own);
    if (outcome.kind == DownloadOutcome::Failed) return *outcome.error;
    return Status::Ok();
}

}  // namespace launcher
