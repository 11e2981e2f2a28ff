#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/http_client.h"
#include "core/net/transfer_controls.h"
#include "core/net/transfer_loop.h"
#include "platform/mutex.h"

namespace launcher {

// What became of a piece of a body that a receiver was offered.
enum class BodyTaken {
    Yes,
    Later,  // no room now: the transfer pauses, and the piece comes again when it goes on
    Stop,   // the transfer ends
};

// Carries one transfer's body from the loop's thread to the thread that asked for it,
// which writes and hashes it, so that the loop only receives. At most about `limit` bytes
// wait: beyond, the transfer pauses until the taker has taken them (a fast link's body is
// not kept in memory, and the loop goes on with the other transfers meanwhile).
class BodyPipe : public LoopJob {
public:
    // `controls`: the player's cap, which pauses this transfer while it has no allowance.
    explicit BodyPipe(std::size_t limit, TransferControls* controls = nullptr)
        : limit_(limit), controls_(controls) {}

    // The loop's side. Before the first piece: the response head the body belongs to.
    void begin(const ResponseHead& head);
    // Takes the piece, or asks for a pause when the pipe is full (the piece then comes
    // again once resumeRequested() said so), or says that the taker ended the transfer.
    BodyTaken offer(std::string_view bytes);
    bool cancelRequested() override;
    bool resumeRequested() override;
    std::optional<std::chrono::steady_clock::time_point> wakeAt() override;
    void ended(CURLcode result) override;

    // The taker's side. Waits for the next bytes (swapped into `bytes`, which is emptied
    // first) or the end; false at the end, once every byte was taken.
    bool take(std::string& bytes);
    // The head given before the body, once there is a body.
    std::optional<ResponseHead> head();
    // Ends the transfer early; what still arrives is dropped. The loop must be woken.
    void cancel();
    // Whether the transfer waits for room; the loop must then be woken after a take().
    bool paused();
    // Once take() returned false.
    CURLcode result();

private:
    const std::size_t limit_;
    TransferControls* const controls_;
    Mutex mutex_;
    std::condition_variable arrived_;
    // Written by the loop's thread, taken by the asking thread.
    std::string waiting_ GUARDED_BY(mutex_);
    std::optional<ResponseHead> head_ GUARDED_BY(mutex_);
    bool cancelled_ GUARDED_BY(mutex_) = false;
    bool paused_ GUARDED_BY(mutex_) = false;
    // Paused by the cap until then (the loop wakes for it).
    std::optional<std::chrono::steady_clock::time_point> throttledUntil_ GUARDED_BY(mutex_);
    std::optional<CURLcode> result_ GUARDED_BY(mutex_);
};

}  // namespace launcher
