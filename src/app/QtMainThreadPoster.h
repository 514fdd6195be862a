#pragma once
// Posting to the main thread with Qt: each callable runs on the main thread, after everything
// posted before it.
//
// What is posted waits in a queue that keeps its storage, and the main thread is woken through an
// event descriptor that Qt's event loop watches, once for all that is posted before it wakes: a
// stream thread that posts (a meter's value, the player's progress) allocates nothing and makes no
// Qt event of its own. What is still queued when the poster goes is dropped.
//
// Threads: Post() from any thread; the callables run on the main thread, which makes and destroys
// the poster. Lock: Mutex guards Queue and WakePending; taken by Post() and by the main thread to
// take what is queued. It is a leaf: nothing runs and nothing else is locked while it is held.

#include "audio/MainThreadNotifier.h"
#include "audio/RingQueue.h"

#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace kelvaton {

class QtMainThreadPoster : public IMainThreadPoster {
public:
    // Main thread, with the Qt application made.
    QtMainThreadPoster();
    ~QtMainThreadPoster() override;
    QtMainThreadPoster(const QtMainThreadPoster&) = delete;
    QtMainThreadPoster& operator=(const QtMainThreadPoster&) = delete;

    void Post(std::function<void()> fn) override;

private:
    void RunQueued(); // main thread

    int WakeFd = -1;
    std::unique_ptr<QSocketNotifier> Notifier;
    std::mutex Mutex;
    RingQueue<std::function<void()>> Queue;
    bool WakePending = false;
    RingQueue<std::function<void()>> Running; // main thread only: the batch being run
};

} // namespace kelvaton
