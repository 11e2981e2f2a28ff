#include "core/net/body_pipe.h"

namespace launcher {

void BodyPipe::begin(const ResponseHead& head) {
    std::lock_guard lock(mutex_);
    head_ = head;
}

bool BodyPipe::put(std::string_view bytes) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return waiting_.size() < limit_ || cancelled_; });
    if (cancelled_) return false;
    waiting_.append(bytes);
    arrived_.notify_one();
    return true;
}

bool BodyPipe::cancelRequested() {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void BodyPipe::ended(CURLcode result) {
    std::lock_guard lock(mutex_);
    result_ = result;
    arrived_.notify_one();
}

bool BodyPipe::take(std::string& bytes) {
    bytes.clear();
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return !waiting_.empty() || result_; });
    if (waiting_.empty()) return false;
    bytes.swap(waiting_);
    room_.notify_one();
    return true;
}

std::optional<ResponseHead> BodyPipe::head() {
    std::lock_guard lock(mutex_);
    return head_;
}

void BodyPipe::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    waiting_.clear();
    room_.notify_one();
}

CURLcode BodyPipe::result() {
    std::lock_guard lock(mutex_);
    return *result_;
}

}  // namespace launcher
