#pragma once

// Writes a download's body to its work file and hashes it on a thread of its own, so the
// transfer never waits for the disk or SHA-256.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/crypto/sha256.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/mutex.h"

namespace launcher {

// Writes a download body into its file and keeps the file's digest. The body arrives in
// TLS records of 16 KiB; it is written in large pieces, and once it is larger than one
// piece the digest is taken on a thread of its own, so on two cores the digest overlaps
// the receiving:
//  - a new file: the thread takes each piece, hashes it and writes it;
//  - a continued partial file: the receiving thread writes each piece at the end, and the
//    thread hashes the file from its start, reading it back as it grows, so the part
//    already on the disk is hashed while the rest downloads rather than before.
class BodyWriter {
public:
    static constexpr std::size_t kPiece = std::size_t{512} * 1024;
    static constexpr std::size_t kPiecesInFlight = 3;

    // `file` is open for writing at its end; its first `existing` bytes are there already.
    BodyWriter(File& file, Sha256& hash, std::uint64_t existing = 0);
    ~BodyWriter();
    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    // Takes the next bytes of the body. The error of an earlier write or read, if any.
    Status add(std::string_view bytes);
    // Writes what was taken and waits until the digest covers the whole file; the first
    // error, if any.
    Status flush();

private:
    Status handOver(std::string piece);
    Status writeHere(const std::string& piece);
    void start();
    void hashPieces();
    void hashFileBack();
    void fail(Error error);

    File& file_;
    Sha256& hash_;
    const bool readBack_;  // a continued partial file
    std::string filling_;

    Mutex mutex_;
    std::condition_variable changed_;
    // Shared by the receiving thread and the worker, up to worker_.
    std::deque<std::string> queue_ GUARDED_BY(mutex_);  // pieces to hash and write (a new file)
    // Written pieces kept for reuse: fresh ones fault in every page.
    std::vector<std::string> spare_ GUARDED_BY(mutex_);
    std::uint64_t written_ GUARDED_BY(mutex_) = 0;  // bytes in the file
    std::uint64_t hashed_ GUARDED_BY(mutex_) = 0;   // bytes the digest covers
    bool stopping_ GUARDED_BY(mutex_) = false;
    Status error_ GUARDED_BY(mutex_);
    std::optional<File> reader_;  // its own position: the writes go on at the end
    std::thread worker_;
};

}  // namespace launcher
