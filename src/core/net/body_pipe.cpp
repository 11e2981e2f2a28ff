/*
 * Hands body bytes from one thread to another through a single buffer under one mutex. The loop's
 * side calls begin, then offer for each piece, then ended, while the taker empties the buffer with
 * take until that returns false. A pause set in offer lasts until resumeRequested clears it.
 */
#include "core/net/body_pipe.h"

namespace launcher {

void BodyPipe::begin(const ResponseHead& head) {
    MutexLock lock(mutex_);
    head_ = head;
}

BodyTaken BodyPipe::offer(std::string_view bytes) {
    MutexLock lock(mutex_);
    if (cancelled_) return BodyTaken::Stop;
    // Checked before the piece is added, so the buffer may pass the limit by up to one piece. A
    // piece turned away here does not reach the cap's admit.
    if (waiting_.size() >= limit_) {
        paused_ = true;
        return BodyTaken::Later;
    }
    if (controls_ != nullptr) {
        throttledUntil_ = controls_->admit(bytes.size());
        if (throttledUntil_) {
            paused_ = true;
            return BodyTaken::Later;
        }
    }
    waiting_.append(bytes);
    arrived_.notify_one();
    return BodyTaken::Yes;
}

bool BodyPipe::cancelRequested() {
    MutexLock lock(mutex_);
    return cancelled_;
}

bool BodyPipe::resumeRequested() {
    MutexLock lock(mutex_);
    if (!paused_) return false;
    // The player's pause ends the transfer, which only a running one can see.
    bool stopping = controls_ != nullptr && controls_->paused();
    if (!stopping && waiting_.size() >= limit_) return false;
    if (!stopping && throttledUntil_ && std::chrono::steady_clock::now() < *throttledUntil_)
        return false;
    paused_ = false;
    throttledUntil_.reset();
    return true;
}

std::optional<std::chrono::steady_clock::time_point> BodyPipe::wakeAt() {
    MutexLock lock(mutex_);
    // A pause for lack of room has no set end, so it gives no time.
    return paused_ ? throttledUntil_ : std::nullopt;
}

bool BodyPipe::paused() {
    MutexLock lock(mutex_);
    return paused_;
}

void BodyPipe::ended(CURLcode result) {
    MutexLock lock(mutex_);
    result_ = result;
    arrived_.notify_one();
}

bool BodyPipe::take(std::string& bytes) {
    bytes.clear();
    MutexLock lock(mutex_);
    // Waiting bytes go before the end: if the result is already set, they are still handed out,
    // and only the next call returns false.
    lock.wait(arrived_, [&]() REQUIRES(mutex_) { return !waiting_.empty() || result_; });
    if (waiting_.empty()) return false;
    bytes.swap(waiting_);
    return true;
}

std::optional<ResponseHead> BodyPipe::head() {
    MutexLock lock(mutex_);
    return head_;
}

void BodyPipe::cancel() {
    MutexLock lock(mutex_);
    cancelled_ = true;
    waiting_.clear();
}

CURLcode BodyPipe::result() {
    MutexLock lock(mutex_);
    return *result_;
}

}  // namespace launcher
