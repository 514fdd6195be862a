#pragma once
// Posting to the main thread on the window's repaint clock: what is posted runs on the clock's next
// tick (every PeriodMs), in posting order, instead of waking the main thread once per post. For
// work whose only effect is what the next repaint shows (the level meters' values): the bars are
// painted on the same tick anyway, so they show the same, and the main thread wakes for the paint
// alone.
//
// Threads: Post() from any thread; the callables run on the main thread, which makes and destroys
// the poster. Lock: Mutex guards Pending; taken by Post() and by the tick to take what is pending.
// It is a leaf: nothing runs and nothing else is locked while it is held.

#include "app/RepaintClock.h"
#include "audio/MainThreadNotifier.h"

#include <functional>
#include <mutex>
#include <vector>

namespace kelvaton {

class RepaintPoster : public IMainThreadPoster {
public:
    // Runs what is pending every periodMs, and every hiddenPeriodMs while the window cannot be seen
    // (KeepPeriod: the same).
    explicit RepaintPoster(int periodMs, int hiddenPeriodMs = RepaintClock::KeepPeriod);
    // What is still pending is dropped.
    ~RepaintPoster() override;
    RepaintPoster(const RepaintPoster&) = delete;
    RepaintPoster& operator=(const RepaintPoster&) = delete;

    void Post(std::function<void()> fn) override;

private:
    void RunPending();

    int ClockKey = 0;
    std::mutex Mutex;
    std::vector<std::function<void()>> Pending;
};

} // namespace kelvaton
