#pragma once

// A handler held until the test lets it go: a stall that lasts as long as the test needs
// it and no longer, so the server's stop does not wait out a fixed sleep.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace launcher::test {

class HeldAnswer {
public:
    HeldAnswer() : state_(std::make_shared<State>()) {}
    ~HeldAnswer() { release(); }
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;

    void release() {
        {
            std::lock_guard lock(state_->mutex);
            state_->released = true;
        }
        state_->changed.notify_all();
    }

    // For the handler (it may outlive this object): waits until released, at most `limit`.
    auto waiter(std::chrono::seconds limit = std::chrono::seconds(60)) const {
        return [state = state_, limit] {
            std::unique_lock lock(state->mutex);
            state->changed.wait_for(lock, limit, [&] { return state->released; });
        };
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace launcher::test
