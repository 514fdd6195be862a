#pragma once
// The main-thread poster of tests whose own thread plays the main thread: what the code under test
// posts (from any thread) waits in a queue until the test runs it, in posting order.

#include "audio/MainThreadNotifier.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kelvaton::test {

class WaitingPoster : public IMainThreadPoster {
public:
    void Post(std::function<void()> fn) override {
        {
            std::lock_guard lock(Mutex);
            Queue.push_back(std::move(fn));
        }
        Posted.notify_all();
    }
    // Waits up to the timeout for one posted callable and runs it; false when none came.
    bool RunOne(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::function<void()> fn;
        {
            std::unique_lock lock(Mutex);
            if (!Posted.wait_for(lock, timeout, [&] { return !Queue.empty(); }))
                return false;
            fn = std::move(Queue.front());
            Queue.pop_front();
        }
        fn();
        return true;
    }
    // Runs posted work until done() holds; false on timeout. done() runs on the test thread and is
    // checked after each batch of posted work, and at least every 20 ms (it may also become true
    // through other threads, which post nothing).
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            RunPending();
            if (done())
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            std::unique_lock lock(Mutex);
            Posted.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)),
                              [&] { return !Queue.empty(); });
        }
    }
    // Runs everything posted so far (and what that posts).
    void RunPending() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(Mutex);
                if (Queue.empty())
                    return;
                fn = std::move(Queue.front());
                Queue.pop_front();
            }
            fn();
        }
    }
    // Posted and not yet run.
    std::size_t Pending() {
        std::lock_guard lock(Mutex);
        return Queue.size();
    }

private:
    std::mutex Mutex; // guards Queue; never held while posted work runs
    std::condition_variable Posted;
    std::deque<std::function<void()>> Queue;
};

} // namespace kelvaton::test
