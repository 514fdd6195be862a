#pragma once
// TALSharedClock: the periodic clock of the stages that make blocks on their own time (the mixer).
//
// One thread per distinct period, shared by every subscriber of that period; it starts with the
// first subscriber and ends when the last one leaves. The thread waits with sleep-until on a
// steady-clock deadline; periods that elapse while it is busy are counted (up to 10000, like a
// counting semaphore of that capacity) and run back to back, so no tick is lost to a slow one. The
// thread asks for a raised (real-time, else nice) priority and carries on at normal priority when
// the system refuses.
//
// Threads and locks:
//   - Subscribe / Cancel: any thread, never block on a tick in progress (they may be called with a
//     stage lock held, which a running tick may be waiting for).
//   - Callbacks run on the clock thread with no lock of ours held; each takes its own stage lock.
//     After Cancel() returns no new call of that callback starts; one already running finishes.
//     An owner that is about to be destroyed must make its callback harmless itself (see the mixer's
//     alive token) or call CancelAndWait() with no lock held that its callback takes.
//   - Registry::Mutex guards the period table; Timer::Mutex guards one timer's subscriber list and
//     stop flag. Both are leaves: no callback runs under them.

#include <cstdint>
#include <functional>
#include <memory>

namespace kelvaton {

class TALClockSubscription {
public:
    struct State;
    explicit TALClockSubscription(std::shared_ptr<State> state) : Shared(std::move(state)) {}
    ~TALClockSubscription(); // Cancel()
    TALClockSubscription(const TALClockSubscription&) = delete;
    TALClockSubscription& operator=(const TALClockSubscription&) = delete;

    // Any thread, any locks held: no new call of the callback starts after this returns.
    void Cancel();
    // Any thread except the clock's own, holding no lock the callback takes: Cancel, then wait until
    // a call in progress has returned.
    void CancelAndWait();
    std::uint32_t PeriodMs() const;

private:
    std::shared_ptr<State> Shared;
};

class TALSharedClock {
public:
    // Any thread. Calls tick every periodMs milliseconds (at least 1) on the thread of that period.
    static std::unique_ptr<TALClockSubscription> Subscribe(std::uint32_t periodMs,
                                                           std::function<void()> tick);

    // Tests and diagnostics: how many period threads run now.
    static std::size_t RunningTimers();
};

} // namespace kelvaton
