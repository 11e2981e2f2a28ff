#include "core/net/transfer_loop.h"

#include <algorithm>

namespace launcher {

namespace {

// Wakes up at least this often when nothing happens, to ask the jobs whether to go on.
constexpr int kPollMs = 1000;
constexpr long kKeptConnections = 16;

}  // namespace

TransferLoop::TransferLoop() : multi_(curl_multi_init()) {
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    // Kept connections, however few transfers run at a moment (libcurl's default follows
    // their number, and would close connections that the next requests need again).
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kKeptConnections);
    thread_ = std::thread([this] { run(); });
}

TransferLoop::~TransferLoop() {
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
}

void TransferLoop::start(CURL* easy, LoopJob& job) {
    {
        MutexLock lock(mutex_);
        starting_.emplace_back(easy, &job);
    }
    curl_multi_wakeup(multi_);
}

void TransferLoop::wake() {
    curl_multi_wakeup(multi_);
}

void TransferLoop::run() {
    for (;;) {
        addStarting();
        int running = 0;
        curl_multi_perform(multi_, &running);
        endFinished();
        endCancelled();
        resumePaused();
        {
            MutexLock lock(mutex_);
            if (stopping_) break;
        }
        curl_multi_poll(multi_, nullptr, 0, pollMilliseconds(), nullptr);
    }
    // Only a client destroyed while requests still run gets here with any.
    addStarting();
    while (!running_.empty()) end(running_.begin()->first, CURLE_ABORTED_BY_CALLBACK);
}

void TransferLoop::addStarting() {
    std::vector<std::pair<CURL*, LoopJob*>> starting;
    {
        MutexLock lock(mutex_);
        starting.swap(starting_);
    }
    for (auto [easy, job] : starting) {
        running_.emplace(easy, job);
        CURLMcode rc = curl_multi_add_handle(multi_, easy);
        if (rc != CURLM_OK)
            end(easy, rc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT);
    }
}

void TransferLoop::endFinished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE) end(msg->easy_handle, msg->data.result);
    }
}

void TransferLoop::endCancelled() {
    std::vector<CURL*> cancelled;
    for (auto [easy, job] : running_) {
        if (job->cancelRequested()) cancelled.push_back(easy);
    }
    for (CURL* easy : cancelled) end(easy, CURLE_ABORTED_BY_CALLBACK);
}

void TransferLoop::resumePaused() {
    std::vector<CURL*> resumed;
    for (auto [easy, job] : running_) {
        if (job->resumeRequested()) resumed.push_back(easy);
    }
    // Delivers what the receiver refused at once, on this thread; it may pause again. A
    // transfer that fails meanwhile is ended at the next step.
    for (CURL* easy : resumed) curl_easy_pause(easy, CURLPAUSE_CONT);
}

int TransferLoop::pollMilliseconds() {
    auto now = std::chrono::steady_clock::now();
    auto wait = std::chrono::milliseconds(kPollMs);
    for (auto [easy, job] : running_) {
        std::optional<std::chrono::steady_clock::time_point> at = job->wakeAt();
        if (!at) continue;
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*at - now) +
                                  std::chrono::milliseconds(1));
    }
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
}

void TransferLoop::end(CURL* easy, CURLcode result) {
    auto it = running_.find(easy);
    if (it == running_.end()) return;
    LoopJob* job = it->second;
    running_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    job->ended(result);
}

}  // namespace launcher
