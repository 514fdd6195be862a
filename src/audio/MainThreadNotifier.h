#pragma once
// Lets code on a stream thread have a callback of its own run on the main thread.
//
// IMainThreadPoster is the user interface's half: Post() queues a callable that the main thread runs
// later, in posting order. The window implements it with Qt's queued invocation; tests use
// ManualPoster (below) and drain it by hand.
//
// TSLMainThreadNotify is the stage's half: bound to one callback at construction, Request() posts
// one run of it. Requests are never merged. Once the notifier is destroyed (or Cancel() ran), every
// request still queued does nothing, so a callback never runs after its owner is gone. What a
// request posts is two words (the notifier's state and its generation), which std::function keeps
// without allocating: a request costs the stream thread no heap allocation. The states are never
// freed: a destroyed notifier's state is kept for the next notifier made, under a new generation,
// so a request still queued finds it, sees the generation has changed, and does nothing.
//
// MainThreadQueue is the same for work that differs from one request to the next: Post() queues a
// callable of the stage's own, run on the main thread in posting order, never after Cancel().
//
// Threads: Request() from any thread; the callback runs on the thread that drains the poster.
// Locks: State::Mutex guards Callback; taken by a request's run on the main thread and by Cancel().
// It is the innermost lock: nothing is locked while holding it except what the callback itself
// takes (the owner's stage lock), so an owner must not call Cancel() while holding a lock its own
// callback takes. The kept states' list has a lock of its own (a leaf), taken only when a notifier
// is made or destroyed.

#include "audio/RingQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace kelvaton {

class IMainThreadPoster {
public:
    virtual ~IMainThreadPoster() = default;
    // Any thread. Queues fn to run once on the main thread, after everything posted before it.
    virtual void Post(std::function<void()> fn) = 0;
};

class TSLMainThreadNotify {
public:
    TSLMainThreadNotify(IMainThreadPoster& poster, std::function<void()> callback);
    ~TSLMainThreadNotify(); // Cancel(), then the state is kept for the next notifier
    TSLMainThreadNotify(const TSLMainThreadNotify&) = delete;
    TSLMainThreadNotify& operator=(const TSLMainThreadNotify&) = delete;

    // Any thread: one more run of the callback on the main thread.
    void Request() { Poster.Post(Run{Shared, Shared->Generation.load()}); }

    // Drops the callback: requests still queued run nothing. Waits for a callback in progress.
    void Cancel();

    struct State {
        std::recursive_mutex Mutex;
        std::function<void()> Callback; // guarded by Mutex
        // Changed under Mutex by Cancel(); a request made under another generation runs nothing.
        std::atomic<std::uint64_t> Generation{0};
        State* NextKept = nullptr; // guarded by the kept states' lock
    };

private:
    // What a request posts: small and trivially copyable, so std::function stores it in place.
    struct Run {
        State* Target;
        std::uint64_t Generation;
        void operator()() const;
    };
    static_assert(std::is_trivially_copyable_v<Run> && sizeof(Run) <= 2 * sizeof(void*));

    IMainThreadPoster& Poster;
    State* Shared;
};

class MainThreadQueue {
public:
    explicit MainThreadQueue(IMainThreadPoster& poster) : Notify(poster, [this] { RunOne(); }) {}
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // Any thread: fn runs once on the main thread, after everything posted before it.
    void Post(std::function<void()> fn) {
        {
            std::lock_guard lock(Mutex);
            Queue.push_back(std::move(fn));
        }
        Notify.Request();
    }
    // Nothing posted runs from here on; waits for an item in progress.
    void Cancel() { Notify.Cancel(); }

private:
    void RunOne() {
        std::function<void()> fn;
        {
            std::lock_guard lock(Mutex);
            if (Queue.empty())
                return;
            fn = Queue.take_front();
        }
        fn();
    }

    std::mutex Mutex;                       // guards Queue only; a leaf, never held while an item runs
    RingQueue<std::function<void()>> Queue; // keeps its storage: posting allocates nothing once warm
    TSLMainThreadNotify Notify;             // last: cancelled (destroyed) before the queue goes
};

// A poster for tests and tools whose own thread plays the main thread: what is posted (from any
// thread) waits in a queue until that thread runs it, in posting order, with Drain(), RunOne() or
// RunUntil().
class ManualPoster : public IMainThreadPoster {
public:
    void Post(std::function<void()> fn) override {
        {
            std::lock_guard lock(Mutex);
            Queue.push_back(std::move(fn));
        }
        Posted.notify_all();
    }
    // Runs everything posted so far, and what those calls post in turn; returns how many ran.
    int Drain() {
        int ran = 0;
        for (std::function<void()> fn; TakeOne(fn); ++ran)
            fn();
        return ran;
    }
    // Waits up to the timeout for one posted callable and runs it; false when none came.
    bool RunOne(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::function<void()> fn;
        {
            std::unique_lock lock(Mutex);
            if (!Posted.wait_for(lock, timeout, [&] { return !Queue.empty(); }))
                return false;
        }
        if (!TakeOne(fn))
            return false;
        fn();
        return true;
    }
    // Runs posted work until done() holds; false on timeout. done() runs on the calling thread and
    // is checked after each Drain() and at least every `poll` (it may also become true through
    // other threads, which post nothing).
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20),
                  std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            Drain();
            if (done())
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            std::unique_lock lock(Mutex);
            Posted.wait_until(lock, std::min(deadline, now + poll), [&] { return !Queue.empty(); });
        }
    }
    // Posted and not yet run.
    std::size_t Pending() {
        std::lock_guard lock(Mutex);
        return Queue.size();
    }

private:
    // Moves the oldest posted callable into fn; false when nothing is queued.
    bool TakeOne(std::function<void()>& fn) {
        std::lock_guard lock(Mutex);
        if (Queue.empty())
            return false;
        fn = Queue.take_front();
        return true;
    }

    std::mutex Mutex; // guards Queue only; never held while a posted callable runs
    std::condition_variable Posted;
    RingQueue<std::function<void()>> Queue; // keeps its storage: posting allocates nothing once warm
};

} // namespace kelvaton
