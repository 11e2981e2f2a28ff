#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/http_client.h"
#include "core/net/transfer_loop.h"

namespace launcher {

// Carries one transfer's body from the loop's thread to the thread that asked for it,
// which writes and hashes it, so that the loop only receives. At most about `limit` bytes
// wait: the loop waits for room rather than keeping a fast link's body in memory.
class BodyPipe : public LoopJob {
public:
    explicit BodyPipe(std::size_t limit) : limit_(limit) {}

    // The loop's side. Before the first piece: the response head the body belongs to.
    void begin(const ResponseHead& head);
    // False when the taker asked to end the transfer.
    bool put(std::string_view bytes);
    bool cancelRequested() override;
    void ended(CURLcode result) override;

    // The taker's side. Waits for the next bytes (swapped into `bytes`, which is emptied
    // first) or the end; false at the end, once every byte was taken.
    bool take(std::string& bytes);
    // The head given before the body, once there is a body.
    std::optional<ResponseHead> head();
    // Ends the transfer early; what still arrives is dropped. The loop must be woken.
    void cancel();
    // Once take() returned false.
    CURLcode result();

private:
    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable room_;
    std::string waiting_;
    std::optional<ResponseHead> head_;
    bool cancelled_ = false;
    std::optional<CURLcode> result_;
};

}  // namespace launcher
