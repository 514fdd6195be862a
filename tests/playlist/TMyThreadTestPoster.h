#pragma once
// A main-thread poster for tests whose own thread plays the main thread: like ManualPoster, plus a
// wait for the next posted callable.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "audio/MainThreadNotifier.h"

namespace kelvaton::fixtures {

class WaitingPoster : public IMainThreadPoster {
public:
    void Post(std::function<void()> fn) override {
        std::lock_guard lock(Mutex);
        Queue.push_back(std::move(fn));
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
    std::size_t Pending() {
        std::lock_guard lock(Mutex);
        return Queue.size();
    }

private:
    std::mutex Mutex; // guards Queue; never held while a callable runs
    std::condition_variable Posted;
    std::deque<std::function<void()>> Queue;
};

} // namespace kelvaton::fixtures
