#pragma once
// SharedClock: the periodic clock of the stages that make blocks on their own time (the mixer).
//
// One thread per distinct period, shared by every subscriber of that period; it starts with the
// first subscriber and ends when the last one leaves. The thread waits with sleep-until on a
// steady-clock deadline; periods that elapse while it is busy are counted (up to 10000, like a
// counting semaphore of that capacity) and run back to back, so no tick is lost to a slow one. The
// thread asks for a raised (real-time, else nice) priority and carries on at normal priority when
// the system refuses.
//
// A sound device that plays what a clock's subscribers make can time that clock instead
// (ClockDrive): while a drive is held the thread ticks once per Demand(), on the device's request
// for its next block, and not on its own deadlines, so the stream is made exactly as fast as the
// device plays it, whatever the two clocks' drift. When the last drive is let go the thread goes
// back to its deadlines, the first one period later. A drive that demands nothing for four periods
// gets a tick of the clock's own all the same: a stalled device cannot stall the stream.
//
// Threads and locks:
//   - Subscribe / Cancel: any thread, never block on a tick in progress (they may be called with a
//     stage lock held, which a running tick may be waiting for).
//   - Callbacks run on the clock thread with no lock of ours held; each takes its own stage lock.
//     After Cancel() returns no new call of that callback starts; one already running finishes.
//     An owner that is about to be destroyed must make its callback harmless itself (see the mixer's
//     alive token) or call CancelAndWait() with no lock held that its callback takes.
//   - Registry::Mutex guards the period table; Timer::Mutex guards one timer's subscriber list,
//     stop flag, drive count and demanded ticks. Both are leaves: no callback runs under them.
//   - ClockDrive: made on the clock's own thread (inside a tick), used and let go on any thread.

#include <cstdint>
#include <functional>
#include <memory>

namespace kelvaton {

class ClockSubscription {
public:
    struct State;
    explicit ClockSubscription(std::shared_ptr<State> state) : Shared(std::move(state)) {}
    ~ClockSubscription(); // Cancel()
    ClockSubscription(const ClockSubscription&) = delete;
    ClockSubscription& operator=(const ClockSubscription&) = delete;

    // Any thread, any locks held: no new call of the callback starts after this returns.
    void Cancel();
    // Any thread except the clock's own, holding no lock the callback takes: Cancel, then wait until
    // a call in progress has returned.
    void CancelAndWait();
    std::uint32_t PeriodMs() const;

private:
    std::shared_ptr<State> Shared;
};

// A hold on the clock that made the calling tick: while it exists the clock ticks on Demand() only.
class ClockDrive {
public:
    struct Target;
    explicit ClockDrive(std::shared_ptr<Target> target);
    ~ClockDrive(); // the clock goes back to its own deadlines
    ClockDrive(const ClockDrive&) = delete;
    ClockDrive& operator=(const ClockDrive&) = delete;

    // Any thread, any locks held: one tick is wanted now. Demands that come faster than the ticks
    // run are counted (up to MaxDemanded) and run back to back.
    void Demand();
    static constexpr std::uint32_t MaxDemanded = 16;

private:
    std::shared_ptr<Target> Shared;
};

class SharedClock {
public:
    // Any thread. Calls tick every periodMs milliseconds (at least 1) on the thread of that period.
    static std::unique_ptr<ClockSubscription> Subscribe(std::uint32_t periodMs, std::function<void()> tick);

    // On a clock's own thread (inside a subscriber's tick): a drive of that clock. Null on any
    // other thread.
    static std::unique_ptr<ClockDrive> DriveThisClock();

    // Tests and diagnostics: how many period threads run now.
    static std::size_t RunningTimers();
};

} // namespace kelvaton
