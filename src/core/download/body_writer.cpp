/*
 * Writes a body to a file and hashes it, sharing the work between the caller's thread and one
 * worker. With no existing bytes, full pieces are queued and the worker hashes and writes them;
 * otherwise the caller writes, and the worker hashes by reading the file back from its start.
 * written_ and hashed_, guarded by mutex_, tell how far the two sides are, and changed_ wakes
 * whoever waits on them. The last partial piece stays in memory until flush, so the hash is ready
 * only after that succeeds.
 */
#include "core/download/body_writer.h"

#include <cerrno>
#include <memory>

#include "platform/utf8_path.h"

namespace launcher {

BodyWriter::BodyWriter(File& file, Sha256& hash, std::uint64_t existing)
    : file_(file), hash_(hash), readBack_(existing > 0), written_(existing) {
    if (readBack_) start();
}

// The worker stops without finishing what is queued or still to be hashed, so flush has to come
// first when the result matters.
BodyWriter::~BodyWriter() {
    if (!worker_.joinable()) return;
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

Status BodyWriter::add(std::string_view bytes) {
    while (!bytes.empty()) {
        if (filling_.capacity() < kPiece) filling_.reserve(kPiece);
        std::size_t take = std::min(bytes.size(), kPiece - filling_.size());
        filling_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (filling_.size() < kPiece) break;
        if (!worker_.joinable()) start();
        Status err = readBack_ ? writeHere(filling_) : handOver(std::move(filling_));
        if (!err.ok()) return err;
        if (readBack_) {
            filling_.clear();  // the buffer stays
        } else {
            MutexLock lock(mutex_);
            // A moved-from string has no promised content, hence the fresh one. A spare handed
            // back by the worker brings its capacity along and saves an allocation.
            filling_ = std::string();
            if (!spare_.empty()) {
                filling_ = std::move(spare_.back());
                spare_.pop_back();
                filling_.clear();
            }
        }
    }
    // A failure in the worker surfaces here, possibly some calls after the bytes that caused it.
    MutexLock lock(mutex_);
    return error_;
}

Status BodyWriter::flush() {
    if (!worker_.joinable()) {
        // A body within one piece: hashed from memory, no thread for it.
        hash_.update(filling_);
        Status err = file_.writeAll(filling_);
        {
            MutexLock lock(mutex_);  // no other thread yet: for the analysis
            written_ = hashed_ = written_ + filling_.size();
        }
        filling_.clear();
        return err;
    }
    if (!filling_.empty()) {
        Status err = readBack_ ? writeHere(filling_) : handOver(std::move(filling_));
        filling_ = std::string();
        if (!err.ok()) return err;
    }
    MutexLock lock(mutex_);
    // An empty queue is not enough: the worker takes a piece out before it hashes and writes it,
    // so the counts must meet too.
    lock.wait(changed_, [this]() REQUIRES(mutex_) {
        return (queue_.empty() && hashed_ == written_) || !error_.ok();
    });
    return error_;
}

// Blocks while kPiecesInFlight pieces are queued, which bounds memory when the disk is slower than
// the sender. In this mode written_ counts bytes handed over, perhaps not yet in the file.
Status BodyWriter::handOver(std::string piece) {
    MutexLock lock(mutex_);
    lock.wait(changed_, [this]() REQUIRES(mutex_) {
        return queue_.size() < kPiecesInFlight || !error_.ok();
    });
    if (!error_.ok()) return error_;
    written_ += piece.size();
    queue_.push_back(std::move(piece));
    changed_.notify_all();
    return Status::Ok();
}

Status BodyWriter::writeHere(const std::string& piece) {
    if (Status err = file_.writeAll(piece); !err.ok()) return err;
    {
        // Counted only after the write: the worker reads up to written_, and finding no bytes
        // there would be taken for a cut file.
        MutexLock lock(mutex_);
        written_ += piece.size();
    }
    changed_.notify_all();
    return Status::Ok();
}

void BodyWriter::start() {
    if (readBack_) {
        Result<File> reader = File::openRead(file_.path());
        if (!reader.ok()) {
            fail(reader.error());
            return;
        }
        reader_.emplace(std::move(reader.value()));
    }
    worker_ = std::thread([this] { readBack_ ? hashFileBack() : hashPieces(); });
}

void BodyWriter::fail(Error error) {
    MutexLock lock(mutex_);
    if (error_.ok()) error_ = std::move(error);
    changed_.notify_all();
}

void BodyWriter::hashPieces() {
    for (;;) {
        std::string piece;
        {
            MutexLock lock(mutex_);
            lock.wait(changed_, [this]() REQUIRES(mutex_) { return !queue_.empty() || stopping_; });
            if (stopping_ || !error_.ok()) return;
            piece = std::move(queue_.front());
            queue_.pop_front();
        }
        // Done without the lock, so the caller can queue more pieces meanwhile.
        hash_.update(piece);
        if (Status err = file_.writeAll(piece); !err.ok()) return fail(err.error());
        MutexLock lock(mutex_);
        hashed_ += piece.size();
        spare_.push_back(std::move(piece));
        changed_.notify_all();
    }
}

void BodyWriter::hashFileBack() {
    auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
    for (;;) {
        std::uint64_t want = 0;
        {
            MutexLock lock(mutex_);
            lock.wait(changed_,
                      [this]() REQUIRES(mutex_) { return hashed_ < written_ || stopping_; });
            if (stopping_) return;
            // A short read does no harm: with 100 bytes wanted and 60 read, hashed_ grows by 60
            // and the next round asks for the rest.
            want = std::min<std::uint64_t>(kPiece, written_ - hashed_);
        }
        Result<std::size_t> n = reader_->read(buffer.get(), static_cast<std::size_t>(want));
        if (!n.ok()) return fail(n.error());
        // Shorter than what was written to it: something else cut the file.
        if (n.value() == 0) return fail(Error::fromErrno("read " + pathText(file_.path()), EIO));
        hash_.update({buffer.get(), n.value()});
        MutexLock lock(mutex_);
        hashed_ += n.value();
        changed_.notify_all();
    }
}

}  // namespace launcher
