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
// (ClockDrive): while a drive is held the clock's own thread does not tick on its deadlines; the
// device's thread runs the tick itself (TickHere) whenever the device asks for its next block, so
// the stream is made exactly as fast as the device plays it, whatever the two clocks' drift, and no
// other thread wakes for it. When the last drive is let go the thread goes back to its deadlines,
// the first one period later. A drive that runs no tick for DriveSilence gets a tick of the clock's
// own all the same: a stalled device cannot stall the stream.
//
// Threads and locks:
//   - Subscribe / Cancel: any thread, never block on a tick in progress (they may be called with a
//     stage lock held, which a running tick may be waiting for).
//   - Callbacks run on the clock thread with no lock of ours held; each takes its own stage lock.
//     After Cancel() returns no new call of that callback starts; one already running finishes.
//     An owner that is about to be destroyed must make its callback harmless itself (see the mixer's
//     alive token) or call CancelAndWait() with no lock held that its callback takes.
//   - Registry::Mutex guards the period table; Timer::Mutex guards one timer's subscriber list,
//     stop flag, drive count and demanded ticks. Both are leaves: no callback runs under them. A
//     tick takes Timer::Mutex once (to copy the subscriber list into a snapshot it reuses, so it
//     allocates nothing once warm) and each subscription's run lock; whether a subscription is
//     still active is an atomic flag.
//   - ClockDrive: made on a thread that runs the clock's tick (inside a tick), used and let go on
//     any thread. TickHere runs the subscribers on the calling thread exactly as the clock's thread
//     does (each under its subscription's run lock, so never twice at once and CancelAndWait waits
//     for it too); the caller must hold no lock the callbacks take.

#include <chrono>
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

// A hold on the clock that made the calling tick: while it exists the clock's own thread leaves the
// ticks to TickHere().
class ClockDrive {
public:
    struct Target;
    explicit ClockDrive(std::shared_ptr<Target> target);
    ~ClockDrive(); // the clock goes back to its own deadlines
    ClockDrive(const ClockDrive&) = delete;
    ClockDrive& operator=(const ClockDrive&) = delete;

    // Runs one tick of the clock on the calling thread now (see above). Inside it,
    // SharedClock::DriveThisClock() answers as on the clock's own thread.
    // False (and nothing run) when the clock has ended: its last subscriber left.
    bool TickHere();

private:
    std::shared_ptr<Target> Shared;
};

class SharedClock {
public:
    // How long a held drive may run no tick before the clock ticks on its own once: long enough
    // that the clock's thread sleeps through a device's requests of a few blocks each, short
    // enough that a stalled device leaves the meters still for a moment only.
    static constexpr std::chrono::milliseconds DriveSilence{250};

    // Any thread. Calls tick every periodMs milliseconds (at least 1) on the thread of that period.
    static std::unique_ptr<ClockSubscription> Subscribe(std::uint32_t periodMs, std::function<void()> tick);

    // Inside a tick (on the clock's own thread, or in a ClockDrive::TickHere): a drive of that
    // clock. Null anywhere else.
    static std::unique_ptr<ClockDrive> DriveThisClock();

    // Tests and diagnostics: how many period threads run now.
    static std::size_t RunningTimers();
};

} // namespace kelvaton
