#include "core/delta/old_version_reuse.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/crypto/sha256.h"
#include "core/delta/block_index.h"
#include "core/delta/block_match.h"
#include "core/delta/byte_ranges.h"
#include "core/download/partial_file.h"
#include "core/net/answer.h"
#include "core/net/signed_request.h"
#include "core/texts/delta_text.h"

namespace launcher {

namespace {

constexpr std::size_t kRangesPerRequest = 64;
constexpr std::size_t kCopyPiece = std::size_t{256} * 1024;

// Writes the new version in order: copied segments from the old file, fetched ones as
// their bytes arrive.
class Builder : public BodySink {
public:
    // `out` holds the new version up to `start`, where the plan begins.
    // `hash` has taken in those first `start` bytes.
    Builder(const HttpClient& client, const DeltaRequest& r, File& old, File& out, Sha256& hash,
            std::vector<Segment> plan, std::uint64_t start)
        : client_(client),
          r_(r),
          old_(old),
          out_(out),
          hash_(hash),
          plan_(std::move(plan)),
          written_(start) {}

    Status run() {
        while (seg_ < plan_.size()) {
            if (Status err = copyPending(); !err.ok()) return err;
            if (seg_ == plan_.size()) break;
            if (Status err = fetchBatch(); !err.ok()) return err;
        }
        return Status::Ok();
    }

    Status begin(const ResponseHead& head) override {
        status_ = head.code;
        switch (readRangesAnswer(head)) {
            case RangesAnswer::Ranges:
                break;
            case RangesAnswer::RangeIgnored:  // no patch from this origin
                return Error(ErrorCode::BadAnswer, delta_text::rangesNotServed(head.statusText));
            case RangesAnswer::NoRanges:
                return answerError(head, head.statusText);
        }
        if (std::optional<std::string> boundary = byteRangesBoundary(head.contentType)) {
            reader_.emplace(
                *boundary,
                [this](std::uint64_t at, std::string_view bytes) { return fetched(at, bytes); },
                ByteRangesReader::answerLimit(askedBytes_, askedParts_));
            return Status::Ok();
        }
        std::optional<ContentRange> single = parseContentRange(head.contentRange);
        if (!single) return Error(ErrorCode::BadAnswer, delta_text::noContentRange());
        singleAt_ = single->first;
        return Status::Ok();
    }

    Status write(std::string_view bytes) override {
        countBytes(r_.counter, bytes.size());
        if (reader_) return reader_->feed(bytes);
        Status err = fetched(singleAt_, bytes);
        singleAt_ += bytes.size();
        return err;
    }

private:
    // Asks for the next fetched segments, up to kRangesPerRequest of them, in one request.
    Status fetchBatch() {
        std::string ranges = "Range: bytes=";
        std::size_t last = seg_;
        askedBytes_ = 0;
        askedParts_ = 0;
        for (std::size_t i = seg_; i < plan_.size() && askedParts_ < kRangesPerRequest; ++i) {
            if (plan_[i].oldOffset) continue;
            const Segment& s = plan_[i];
            if (askedParts_++ > 0) ranges += ',';
            ranges += std::to_string(s.offset) + '-' + std::to_string(s.offset + s.length - 1);
            askedBytes_ += s.length;
            last = i;
        }
        std::int64_t signedAt = client_.signingTime();
        StreamOutcome out = askRanges(ranges, signedAt);
        // Refused: signed again with the other clock, once, as a download is.
        if (!out.sinkError.ok())
            if (std::optional<std::int64_t> other =
                    signAgainAt(client_, status_, r_.sign, signedAt))
                out = askRanges(ranges, *other);
        if (!out.sinkError.ok()) return out.sinkError;
        if (!out.transferError.ok()) return out.transferError;
        if (reader_ && !reader_->complete())
            return Error(ErrorCode::BadAnswer, delta_text::partsMissing());
        if (seg_ <= last) return Error(ErrorCode::BadAnswer, delta_text::rangesMissing());
        return Status::Ok();
    }

    StreamOutcome askRanges(const std::string& ranges, std::int64_t signedAt) {
        StreamRequest request = fileRequest(client_, r_.fileUrl, r_.sign, signedAt);
        request.headers.push_back(ranges);
        request.watch = r_.watch;
        reader_.reset();
        status_ = 0;
        return client_.stream(request, *this);
    }

    // Bytes of the new version at `at`, which must be where the next fetched segment goes on.
    Status fetched(std::uint64_t at, std::string_view bytes) {
        if (Status err = copyPending(); !err.ok()) return err;
        if (seg_ == plan_.size() || plan_[seg_].oldOffset || at != written_ ||
            at + bytes.size() > plan_[seg_].offset + plan_[seg_].length)
            return Error(ErrorCode::BadAnswer, delta_text::rangeNotAsked());
        if (Status err = put(bytes); !err.ok()) return err;
        written_ += bytes.size();
        if (written_ == plan_[seg_].offset + plan_[seg_].length) ++seg_;
        return Status::Ok();
    }

    // Copies the old file's segments that come next.
    Status copyPending() {
        for (; seg_ < plan_.size() && plan_[seg_].oldOffset; ++seg_) {
            const Segment& s = plan_[seg_];
            if (Status err = old_.seekTo(*s.oldOffset); !err.ok()) return err;
            for (std::uint64_t left = s.length; left > 0;) {
                std::size_t want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyPiece));
                Result<std::size_t> n = old_.read(buffer_.get(), want);
                if (!n.ok()) return n.error();
                if (n.value() == 0)
                    return Error(ErrorCode::FileIo, delta_text::oldVersionShorter());
                if (Status err = put({buffer_.get(), n.value()}); !err.ok()) return err;
                left -= n.value();
            }
            written_ += s.length;
        }
        return Status::Ok();
    }

    Status put(std::string_view bytes) {
        hash_.update(bytes);
        return out_.writeAll(bytes);
    }

    const HttpClient& client_;
    const DeltaRequest& r_;
    File& old_;
    File& out_;
    Sha256& hash_;  // of every byte of the new version written so far
    std::vector<Segment> plan_;
    std::size_t seg_ = 0;        // the next segment to write
    std::uint64_t written_ = 0;  // bytes of the new version in the partial file
    std::optional<ByteRangesReader> reader_;
    std::uint64_t askedBytes_ = 0;  // by the request under way
    std::size_t askedParts_ = 0;
    std::uint64_t singleAt_ = 0;
    long status_ = 0;  // of the answer under way
    std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kCopyPiece);
};

Result<BlockIndex> fetchIndex(const HttpClient& client, const DeltaRequest& r) {
    Result<Response> answer = client.get(r.indexUrl, kBlockIndexLimit, r.watch);
    if (!answer.ok()) return answer.error();
    const ResponseHead& head = answer.value().head;
    if (head.code != 200) return answerError(head, head.statusText);
    if (!answer.value().bodyError.ok()) return answer.value().bodyError.error();
    countBytes(r.counter, answer.value().body.size());
    Result<BlockIndex> index = decodeBlockIndex(answer.value().body, r.digest);
    // The plan writes what the index describes: one that disagrees with the list would
    // fill the disk with a file the digest refuses only at the end.
    if (index.ok() && r.listedSize && index.value().fileSize != *r.listedSize)
        return Error(ErrorCode::BadAnswer,
                     delta_text::indexSizeDiffers(index.value().fileSize, *r.listedSize));
    return index;
}

// How many blocks from the start of `partial` (its first `length` bytes) are those of the
// indexed version: what a patch cut earlier has built. `hash` takes them in.
Result<std::size_t> confirmedBlocks(const BlockIndex& index, File& partial, std::uint64_t length,
                                    Sha256& hash) {
    if (Status err = partial.seekTo(0); !err.ok()) return err.error();
    std::string block(index.blockSize, '\0');
    std::size_t confirmed = 0;
    for (; confirmed < index.blockCount(); ++confirmed) {
        std::uint32_t want = index.blockLength(confirmed);
        if (index.blockOffset(confirmed) + want > length) break;
        if (Status err = partial.readExactly(block.data(), want); !err.ok()) return err.error();
        std::string_view read(block.data(), want);
        if (strongSum(read) != index.strong[confirmed]) break;
        hash.update(read);
    }
    return confirmed;
}

// Builds the new version in `partial`; its digest once it is whole. `stage` says where it
// stopped when it did not get there.
Result<std::string> build(const HttpClient& client, const DeltaRequest& r, PartialFile& partial,
                          DeltaOutcome& outcome) {
    using Stage = DeltaOutcome::Stage;
    DeltaOutcome::Stage& stage = outcome.stage;
    Result<File> old = File::openRegular(r.target);
    if (!old.ok()) return Error::wrap(delta_text::oldVersion(), old.error());
    if (!r.index) {
        stage = Stage::Index;
        Result<BlockIndex> fetched = fetchIndex(client, r);
        if (!fetched.ok()) return Error::wrap(delta_text::blockIndex(), fetched.error());
        outcome.index = std::make_shared<const BlockIndex>(std::move(fetched.value()));
    } else {
        outcome.index = r.index;
    }
    const BlockIndex& index = *outcome.index;
    stage = Stage::Local;
    // A patch cut earlier (the launcher closed or killed): the partial file holds the new
    // version's beginning. What the index confirms of it stays, and the rest is planned
    // from the old file again; continuing it as a download would fetch all the rest.
    Sha256 hash;
    std::size_t kept = 0;
    if (partial.length() != 0) {
        Result<std::size_t> confirmed =
            confirmedBlocks(index, partial.file(), partial.length(), hash);
        if (!confirmed.ok()) return Error::wrap(delta_text::partialFile(), confirmed.error());
        kept = confirmed.value();
        std::uint64_t good = std::min(index.blockOffset(kept), index.fileSize);
        if (Status err = partial.keepFirst(good); !err.ok())
            return Error::wrap(delta_text::partialFile(), err.error());
    }
    Result<std::vector<std::optional<std::uint64_t>>> found = findBlocks(index, old.value());
    if (!found.ok()) return Error::wrap(delta_text::oldVersion(), found.error());
    if (kept < index.blockCount() &&
        std::none_of(found.value().begin() + static_cast<std::ptrdiff_t>(kept), found.value().end(),
                     [](const auto& at) { return at.has_value(); }))
        return Error(delta_text::noBlockReused());
    Builder builder(client, r, old.value(), partial.file(), hash,
                    planSegments(index, found.value(), kept), partial.length());
    stage = Stage::Ranges;
    if (Status err = builder.run(); !err.ok())
        return Error::wrap(delta_text::changedBlocks(), err.error());
    return hash.finishHex();
}

}  // namespace

DeltaOutcome buildFromOldVersion(const HttpClient& client, const DeltaRequest& r,
                                 PartialClaim& claim) {
    if (!claim.file) {
        Result<PartialFile> claimed = PartialFile::claim(r.partial, client.settings().stallTimeout);
        if (!claimed.ok())
            return DeltaOutcome{.whyNot = Error::wrap(delta_text::partialFile(), claimed.error())};
        claim.file.emplace(std::move(claimed.value()));
    }
    DeltaOutcome outcome;
    Result<std::string> digest = build(client, r, *claim.file, outcome);
    // What was written stays, and the download goes on from its end.
    if (Status measured = claim.file->measure(); !measured.ok()) {
        claim.file.reset();  // its length unknown: the download claims it afresh
        if (digest.ok()) digest = Error::wrap(delta_text::partialFile(), measured.error());
        outcome.stage = DeltaOutcome::Stage::Local;
    }
    if (digest.ok())
        claim.digest = digest.value();
    else
        outcome.whyNot = digest.error();
    return outcome;
}

}  // namespace launcher
